#!/usr/bin/env bash
# Builds the release zip and checks it: exactly the module, vextra-local, the user guide and
# the licence, at the top of the archive, each the file that was built or written.
# usage: package_test.sh CMAKE STRIP BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
cmake="$1" strip="$2" build="$3" source="$4" version="$5"

"$cmake" --build "$build" --target package >/dev/null
# The GCC build against the stand-in SDK, and its name says so.
zip="$build/zonkel-vx-$version-win32-mingw-abi-standin-sdk-zonkel-sim.zip"
[ -f "$zip" ] || { echo "no $zip"; exit 1; }

listed=$(cd "$build" && "$cmake" -E tar tf "$zip" | sort)
expected=$(printf '%s\n' LICENSE.txt user-guide.md vextra-local.exe zonkel-vx.dll)
if [ "$listed" != "$expected" ]; then
  echo "the zip holds:"; echo "$listed"
  echo "expected:"; echo "$expected"
  exit 1
fi

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && "$cmake" -E tar xf "$zip")
# The programs go out stripped of their debug information, and otherwise as built. Stripping
# stamps the PE header with the time it runs (TimeDateStamp, and the CheckSum over it), so two
# strips a second apart differ there and only there.
same_but_stamp() {
  local pe differing
  pe=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  differing=$({ cmp -l "$1" "$2" || true; } | awk -v ts=$((pe + 9)) -v sum=$((pe + 89)) \
    '!(($1 >= ts && $1 < ts + 4) || ($1 >= sum && $1 < sum + 4)) {print $1}' | head -n 3)
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] && [ -z "$differing" ] ||
    { echo "$1 and $2 differ at bytes: ${differing:-size}"; return 1; }
}
for program in zonkel-vx.dll vextra-local.exe; do
  "$strip" -o "$unpacked/expected-$program" "$build/bin/$program"
  same_but_stamp "$unpacked/$program" "$unpacked/expected-$program"
done
cmp "$unpacked/user-guide.md" "$source/docs/user-guide.md"
# The guide opens by naming this zip as the build it is, so a streamer knows before copying.
head -n 3 "$unpacked/user-guide.md" | grep -qF "zonkel-vx-<version>-win32-mingw-abi-standin-sdk-zonkel-sim.zip" ||
  { echo "the user guide does not open with the zip's name"; exit 1; }
cmp "$unpacked/LICENSE.txt" "$source/LICENSE"
echo "package: $(basename "$zip"): $(echo $listed)"
