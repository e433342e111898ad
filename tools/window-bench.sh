#!/usr/bin/env bash
# Measures the window: the viewer's frame rate as its title shows it, where
# each of its frames spends its time, and velmora-render's frame time for
# the same scene, the two measured in turn.
#
#   tools/window-bench.sh [--seconds S] [--rounds N] [--build DIR]...
#
# Each round runs the viewer of every build given (folders named from where
# the script is started; this tree's build/ by default) for S
# seconds (5), then `velmora-render --bench --seconds S` of the same build.
# The viewer runs on a private virtual X server (Xvfb) when DISPLAY is
# unset.  Its frame rate is the median of the titles read every half second
# after its first second; its split (VELMORA_FRAME_SPLIT) is the median of
# each part over the frames after the first hundred: the frame traced and
# read back (with the animation and the uploads), glDrawPixels, the swap,
# and the rest of the frame's period.  A summary gives the medians over the
# rounds, and the window's rate against 1000 / velmora-render's median.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

usage() {
  echo "usage: tools/window-bench.sh [--seconds S] [--rounds N] [--build DIR]..." >&2
  exit 2
}

seconds=5
rounds=3
builds=()
while (($#)); do
  case $1 in
    --seconds) (($# >= 2)) || usage; seconds=$2; shift 2 ;;
    --rounds) (($# >= 2)) || usage; rounds=$2; shift 2 ;;
    --build) (($# >= 2)) || usage; [[ $2 == /* ]] && builds+=("$2") || builds+=("$caller/$2"); shift 2 ;;
    *) usage ;;
  esac
done
if ! [[ $seconds =~ ^[0-9]+([.][0-9]+)?$ ]] || ! awk -v s="$seconds" 'BEGIN { exit !(s >= 2 && s <= 600) }'; then
  echo "error: --seconds must be a number from 2 to 600 (it is '$seconds')" >&2
  exit 2
fi
if ! [[ $rounds =~ ^[0-9]+$ ]] || ((10#$rounds < 1 || 10#$rounds > 100)); then
  echo "error: --rounds must be a whole number from 1 to 100 (it is '$rounds')" >&2
  exit 2
fi
rounds=$((10#$rounds))
((${#builds[@]})) || builds=(build)
for b in "${builds[@]}"; do
  for program in velmora velmora-render tools/xwin/velmora-xwin; do
    [[ -x $b/$program ]] || { echo "error: '$b/$program' is missing: build it first" >&2; exit 2; }
  done
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-window-bench.XXXXXX")
xvfb_pid=""
app_pid=""
finish() {
  local rc=$?
  if [[ -n $app_pid ]] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
  exit "$rc"
}
trap finish EXIT

if [[ -z ${DISPLAY:-} ]]; then
  source tools/xvfb.sh
  start_private_xvfb "$scratch" || { echo "error: Xvfb did not start" >&2; exit 1; }
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run_viewer BUILD OUT: the viewer for $seconds, its titles in OUT.titles
# and its split in OUT.split.
run_viewer() {
  local build=$1 out=$2 xwin=$1/tools/xwin/velmora-xwin win title i
  VELMORA_FRAME_SPLIT=$out.split "$build/velmora" -noprompt </dev/null >"$out.console" 2>"$out.stderr" &
  app_pid=$!
  win=$("$xwin" wait 30) || { echo "error: the window of $build/velmora did not appear" >&2; exit 1; }
  sleep 1
  : >"$out.titles"
  for ((i = 0; i < $(awk -v s="$seconds" 'BEGIN { print int((s - 1) * 2) }'); i++)); do
    title=$("$xwin" title "$win")
    [[ $title == FPS=* ]] && echo "${title#FPS=}" >>"$out.titles"
    sleep 0.5
  done
  "$xwin" close "$win"
  wait "$app_pid" || { echo "error: $build/velmora ended with an error: $(cat "$out.stderr")" >&2; exit 1; }
  app_pid=""
}

# The median of each part of the split, frames after the first hundred.
split_medians() {
  local file=$1 column
  if [[ ! -s $file ]] || (($(wc -l <"$file") < 102)); then
    echo "- - - -"
    return
  fi
  for column in 1 2 3 4; do
    tail -n +102 "$file" | awk -v c="$column" '{ print $c }' | median
  done | paste -sd ' '
}

printf '%-5s %-24s %8s %9s %8s %8s %8s %11s %10s\n' round build "window" "trace+rb" draw swap rest "render ms" "window /"
printf '%-5s %-24s %8s %9s %8s %8s %8s %11s %10s\n' "" "" "FPS" "ms" ms ms ms "(median)" "render fps"
for ((round = 1; round <= rounds; round++)); do
  for b in "${builds[@]}"; do
    out=$scratch/r$round-$(basename "$b")
    run_viewer "$b" "$out"
    fps=$(median <"$out.titles")
    read -r trace draw swap rest < <(split_medians "$out.split")
    render_ms=$("$b/velmora-render" --bench --seconds "$seconds" --json |
                grep -o '"median_ms": *[0-9.eE+-]*' | head -n 1 | sed 's/.*: *//')
    ratio=$(awk -v f="$fps" -v m="$render_ms" 'BEGIN { printf "%.2f", f * m / 1000 }')
    printf '%-5s %-24s %8s %9s %8s %8s %8s %11.3f %10s\n' "$round" "$b" "$fps" "$trace" "$draw" "$swap" "$rest" \
      "$render_ms" "$ratio"
    echo "$b $fps $trace $draw $swap $rest $render_ms $ratio" >>"$scratch/rows"
  done
done

if ((rounds > 1)); then
  echo "medians over $rounds rounds (load: $(cut -d ' ' -f 1-3 /proc/loadavg)):"
  for b in "${builds[@]}"; do
    line=$(printf '%-5s %-24s' "" "$b")
    for column in 2 3 4 5 6; do
      line+=" $(awk -v b="$b" -v c="$column" '$1 == b { print $c }' "$scratch/rows" | grep -v '^-$' | median)"
    done
    read -r _ fps trace draw swap rest <<<"$line"
    render_ms=$(awk -v b="$b" '$1 == b { print $7 }' "$scratch/rows" | median)
    ratio=$(awk -v f="$fps" -v m="$render_ms" 'BEGIN { printf "%.2f", f * m / 1000 }')
    printf '%-5s %-24s %8s %9s %8s %8s %8s %11.3f %10s\n' "" "$b" "$fps" "$trace" "$draw" "$swap" "$rest" \
      "$render_ms" "$ratio"
  done
fi
