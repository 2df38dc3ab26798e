#!/usr/bin/env bash
# The module must load on a Windows machine without the MinGW runtime: it may import only
# Windows system DLLs and the game's SDK. Of its own it exports Trelvo::get_game_version alone.
set -euo pipefail
dll="$1"
allowed='^(kernel32|msvcrt|ws2_32|user32|advapi32|trelvo-sdk)\.dll$'
imports=$(i686-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/ {print tolower($3)}')
[ -n "$imports" ] || { echo "no import table found in $dll"; exit 1; }
bad=0
for name in $imports; do
  if ! [[ "$name" =~ $allowed ]]; then
    echo "unexpected import: $name"
    bad=1
  fi
done
file "$dll" | grep -q 'PE32 executable (DLL).*Intel 80386' || { echo "not a 32-bit PE DLL: $(file "$dll")"; bad=1; }
exports=$(i686-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $NF} on && !/^[ \t]*\[/ {on=0}')
if [ "$exports" != "_ZN6Trelvo16get_game_versionEv" ]; then
  echo "unexpected exports:" $exports
  bad=1
fi
[ $bad -eq 0 ] && echo "imports: $imports; exports: $exports"
exit $bad
