#!/usr/bin/env bash
# The user guide's check before going live, against the real module in the simulated game:
# `vextra-local --type 0 add_ball` started first, then the game. The test request must be
# answered success, and the game must not see the effect.
# usage: check_flow_test.sh WINE_RUN BIN_DIR
set -euo pipefail
wine_run="$1" bin="$2"
work=$(mktemp -d)
stream=""
trap 'if [ -n "$stream" ]; then kill "$stream" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

"$wine_run" "$bin/vextra-local.exe" --type 0 --wait-s 30 --timeout-ms 5000 add_ball >"$work/stream.txt" 2>&1 &
stream=$!
for _ in $(seq 200); do
  grep -q "listening on 127.0.0.1:43384" "$work/stream.txt" && break
  kill -0 "$stream" 2>/dev/null || break
  sleep 0.05
done
grep -q "listening on 127.0.0.1:43384" "$work/stream.txt" || { cat "$work/stream.txt"; exit 1; }

# The game runs for a few seconds of ticks, far more than one answer needs.
printf 'tick 300\nquit\n' | "$wine_run" "$bin/zonkel-sim.exe" --edition deluxe --tick-ms 10 >"$work/game.txt" 2>&1
status=0
wait "$stream" || status=$?

cat "$work/stream.txt"
bad=0
[ "$status" -eq 0 ] || { echo "vextra-local ended with $status"; bad=1; }
grep -qF '#1 add_ball | sent {"id":1,"type":0,"code":"add_ball","viewer":"vextra-local"} | reply {"id":1,"status":0} | success' \
  "$work/stream.txt" || { echo "no successful test exchange"; bad=1; }
grep -qF '[ INFO ][vxpp::check_socket]: {"id":1,"status":0}' "$work/game.txt" || { echo "the module logged no reply"; bad=1; }
if grep -q "IncNumBalls" "$work/game.txt"; then
  echo "a test request changed the game:"; grep "IncNumBalls" "$work/game.txt"; bad=1
fi
exit $bad
