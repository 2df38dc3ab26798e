#!/usr/bin/env bash
# scripts/check-layers on small trees of its own: a tree that keeps to the layers passes; an
# include up the layers, a module folder including a folder above the module, and two units
# that include each other (directly or round a ring) each fail, naming the include.
# usage: check_layers_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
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

# expect <name> <exit code> <text the output must hold, or empty>
expect() {
  local dir="$work/$1" want_rc="$2" want_text="$3" rc=0
  "$dir/scripts/check-layers" >"$dir.out" 2>&1 || rc=$?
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

[ "$failures" = 0 ] && echo "check-layers: 5 trees checked"
exit "$failures"
