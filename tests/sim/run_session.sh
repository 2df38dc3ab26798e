#!/usr/bin/env bash
# Replays one zonkel-sim session and compares what the sim prints with it.
#   run_session.sh EMULATOR SIM.exe SESSION
# A session is a transcript: its first line "$ zonkel-sim ARGS" gives the command line, lines
# "> COMMAND" are the commands (fed on standard input, as a test pipe would), and every line is
# what the sim must print, in order. A run that does not end with status 0 adds "(exit N)".
# "{dir}" in the arguments stands for the session file's folder.
# From a Markdown file the session is the first fenced block after "<!-- zonkel-sim sample -->".
set -uo pipefail
emulator="$1" sim="$2" session="$3"

if [[ "$session" == *.md ]]; then
  expected=$(awk '/<!-- zonkel-sim sample -->/ {found=1; next}
                  found && /^```/ {if (inside) exit; inside=1; next}
                  inside {print}' "$session")
else
  expected=$(cat "$session")
fi
[ -n "$expected" ] || { echo "no session found in $session"; exit 1; }

command_line=$(head -n 1 <<<"$expected")
[[ "$command_line" == '$ zonkel-sim'* ]] || { echo "first line is not '\$ zonkel-sim ...': $command_line"; exit 1; }
# "{dir}" in the arguments stands for the session file's folder (for a --script beside it).
command_line=${command_line//\{dir\}/$(cd "$(dirname "$session")" && pwd)}
read -r -a args <<<"${command_line#'$ zonkel-sim'}"
transcript=$(tail -n +2 <<<"$expected")
commands=$(grep '^> ' <<<"$transcript" | sed 's/^> //')

cd "$(dirname "$sim")"
actual=$(printf '%s\n' "$commands" | "$emulator" "$sim" "${args[@]}" 2>&1)
status=$?
actual=$(tr -d '\r' <<<"$actual")
if [ $status -ne 0 ]; then
  actual+=$'\n'"(exit $status)"
fi

if [ "$actual" != "$transcript" ]; then
  echo "zonkel-sim ${args[*]} printed other lines than $session:"
  diff -u --label expected --label actual <(printf '%s\n' "$transcript") <(printf '%s\n' "$actual")
  exit 1
fi
echo "$(wc -l <<<"$transcript") lines as expected"
