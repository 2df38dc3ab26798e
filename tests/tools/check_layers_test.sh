#!/usr/bin/env bash
# scripts/check-layers on small trees of its own: a tree that keeps to the layers passes; an
# include up the layers, a module folder including a folder above the module, and two units
# that include each other (directly or round a ring) each fail, naming the include. With a build
# folder, the objects too: the set-up taking the effects' table from start-up passes, and the
# wrong edit of the same tree, the set-up naming the effects' table itself (declared in host/,
# so no include shows it), fails, naming the symbol.
# usage: check_layers_test.sh SOURCE_DIR C++_COMPILER
set -euo pipefail
source_dir="$1"
compiler="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree <name> <file>=<included file>... : a git tree holding the check and those files.
tree() {
  local dir="$work/$1"
  shift
  mkdir -p "$dir/scripts"
  cp "$source_dir/scripts/check-layers" "$dir/scripts/"
  for pair in "$@"; do
    local file="${pair%%=*}" included="${pair#*=}"
    mkdir -p "$dir/$(dirname "$file")"
    [ -z "$included" ] || echo "#include \"$included\"" >>"$dir/$file"
    touch "$dir/$file"
  done
  git -C "$dir" init -q
  echo "$dir"
}

# built <name>: compiles every .cpp of the tree into build/, with the compile commands CMake
# would write, so that the check can read the objects.
built() {
  local dir="$work/$1" entries="" file
  mkdir -p "$dir/build"
  for file in $(cd "$dir" && find . -name '*.cpp' -not -path './build/*' | sed 's|^\./||' | sort); do
    local obj="build/${file//\//_}.o"
    "$compiler" -std=c++17 -I"$dir" -c "$dir/$file" -o "$dir/$obj"
    entries+="${entries:+,}{\"directory\": \"$dir\", \"command\": \"c++ -c $file -o $obj\", \"file\": \"$file\"}"
  done
  echo "[$entries]" >"$dir/build/compile_commands.json"
}

# expect <name> <exit code> <text the output must hold, or empty> [check-layers arguments]
expect() {
  local dir="$work/$1" want_rc="$2" want_text="$3" rc=0
  shift 3
  "$dir/scripts/check-layers" "$@" >"$dir.out" 2>&1 || rc=$?
  if [ "$rc" != "$want_rc" ] || { [ -n "$want_text" ] && ! grep -qF -- "$want_text" "$dir.out"; }; then
    echo "$1: exit $rc (expected $want_rc), output:"
    cat "$dir.out"
    failures=$((failures + 1))
  fi
}

tree clean startup/a.cpp=effects/b.h effects/b.h=host/c.h host/c.h=common/d.h common/d.h= \
  tests/t.cpp=startup/a.h startup/a.h= effects/b.cpp=effects/b.h >/dev/null
expect clean 0 ""

tree upward client/vxpp.cpp=startup/log.h startup/log.h= >/dev/null
expect upward 1 "client/vxpp.cpp:1: includes startup/log.h"

tree above host/x.cpp=sdk/driver.h sdk/driver.h= >/dev/null
expect above 1 "host/x.cpp:1: includes sdk/driver.h"

tree pair host/setup.cpp=host/stub.h host/stub.cpp=host/setup.h host/setup.h= host/stub.h= >/dev/null
expect pair 1 "host/stub.cpp:1: includes host/setup.h"

tree ring effects/a.cpp=effects/b.h effects/b.cpp=effects/c.h effects/c.cpp=effects/a.h \
  effects/a.h= effects/b.h= effects/c.h= >/dev/null
expect ring 1 "effects/c.cpp:1: includes effects/a.h"

# The effects' table: defined in effects/, handed to the set-up by start-up.
composed() {
  local dir="$work/$1"
  mkdir -p "$dir/host" "$dir/effects" "$dir/startup"
  printf '%s\n' '#pragma once' 'struct table { int peg_hit; };' >"$dir/host/table.h"
  printf '%s\n' '#pragma once' '#include "host/table.h"' 'extern const table effect_table;' >"$dir/effects/table.h"
  printf '%s\n' '#include "effects/table.h"' 'const table effect_table{1};' >"$dir/effects/table.cpp"
  printf '%s\n' '#pragma once' '#include "host/table.h"' 'int setup(const table& effects);' >"$dir/host/setup.h"
  printf '%s\n' '#include "effects/table.h"' '#include "host/setup.h"' \
    'int start() { return setup(effect_table); }' >"$dir/startup/start.cpp"
}
composed linkdown
printf '%s\n' '#include "host/setup.h"' 'int setup(const table& effects) { return effects.peg_hit; }' \
  >"$work/linkdown/host/setup.cpp"
tree linkdown >/dev/null
built linkdown
expect linkdown 0 "" "$work/linkdown/build"

# The wrong edit: the set-up reaches for the table by name.
composed linkup
printf '%s\n' '#include "host/setup.h"' 'extern const table effect_table;' \
  'int setup(const table&) { return effect_table.peg_hit; }' >"$work/linkup/host/setup.cpp"
tree linkup >/dev/null
built linkup
expect linkup 0 ""
expect linkup 1 "host/setup.cpp: needs effect_table at link time, which only effects/ defines" "$work/linkup/build"

[ "$failures" = 0 ] && echo "check-layers: 7 trees checked"
exit "$failures"
