#!/usr/bin/env bash
# The split asked for with VELMORA_FRAME_SPLIT: the file holds its header
# and one line of four non-negative times per frame but the last, while the
# console carries the same "Processing time" lines and the same prompt as a
# run without it.  A file that cannot be made stops the program with one
# line and code 2, before any window.
source "$(dirname "$0")/lib.sh"

start_xvfb

VELMORA_FRAME_SPLIT=$work/split.txt STDIN=null start_app
win=$(wait_window)
wait_fps_title "$win" >/dev/null
sleep 0.5
"$VELMORA_XWIN" close "$win"
wait_app_exit 10
[[ $app_rc == 0 ]] || fail "exit code $app_rc, not 0"
[[ ! -s $work/stderr ]] || fail "standard error is not empty"
frames=$(grep -c '^Processing time: [0-9.]* (ms) $' "$work/stdout")
others=$(grep -cv '^Processing time: [0-9.]* (ms) $' "$work/stdout" || true)
stdout_ends_with "$prompt" || fail "no prompt at the end of the console"
((others == 2)) || fail "the console holds $others lines besides the frames' (the prompt's 2 expected)"
[[ $(head -n 1 "$work/split.txt") == "trace_ms draw_ms swap_ms rest_ms" ]] || fail "the split has no header"
lines=$(($(wc -l <"$work/split.txt") - 1))
((frames >= 2 && lines == frames - 1)) || fail "$lines split lines for $frames frames"
bad=$(tail -n +2 "$work/split.txt" | grep -cvE '^([0-9]+\.[0-9]{4} ){3}[0-9]+\.[0-9]{4}$' || true)
((bad == 0)) || fail "$bad split lines are not four times"
echo "ok: a split line per frame, the console as without it"

VELMORA_FRAME_SPLIT=$work/no-such-folder/split.txt STDIN=null start_app
wait_app_exit 10
[[ $app_rc == 2 ]] || fail "exit code $app_rc for a split file that cannot be made, not 2"
[[ $(wc -l <"$work/stderr") == 1 ]] && grep -q "^velmora: VELMORA_FRAME_SPLIT: cannot open '.*no-such-folder/split.txt'" "$work/stderr" ||
  fail "no one-line error: $(cat "$work/stderr")"
[[ ! -s $work/stdout ]] || fail "the console is not empty"
echo "ok: a split file that cannot be made"
echo PASS
