#!/usr/bin/env bash
# Takes the README's pictures: the main window after an "XY" read against the instrument
# simulator, once in each style, as docs/screenshot-style0.png and docs/screenshot-style1.png.
# Builds nothing: it uses build/ as scripts/setup.sh leaves it. Runs under Xvfb, so it
# needs no display; the pictures are real window grabs (ImageMagick's import), and the
# "XY" button is pressed with the mouse (xdotool).
set -euo pipefail
script=$(readlink -f "$0")
cd "$(dirname "$script")/.."

build=${K7_BUILD_DIR:-build}
program=$build/k7QR.app/Contents/MacOS/k7QR
simulator=$build/tools/k7q-sim/k7q-sim
# A loopback address of its own (tests/support/loopback_plan.h), so a running ./run.sh
# and a test run are left alone.
address=$(sed -n 's/.*{"screenshot", \([0-9]*\), [0-9]*, \([0-9]*\)}.*/127.0.\2.\1/p' tests/support/loopback_plan.h)
[ -n "$address" ] || { echo "screenshot: no address in tests/support/loopback_plan.h" >&2; exit 1; }
width=1000
height=640
# The middle of the "XY" button at that window size (the same in both styles).
xy_button=(50 183)

# One picture, inside the virtual display: shoot <style> <picture> <simulator log>.
if [ "${1:-}" = shoot ]; then
  style=$2 picture=$3 log=$4
  home=$(mktemp -d)
  trap 'kill "${pid:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$home"' EXIT
  printf '[System]\nIP=%s\nleft=0\ntop=0\nwidth=%s\nheight=%s\nStyle=%s\n' \
    "$address" "$width" "$height" "$style" >"$home/k7QR.ini"
  seen=$(wc -l <"$log")
  HOME=$home XDG_CONFIG_HOME=$home/.config LC_ALL=C.UTF-8 LANG=C.UTF-8 "$program" &
  pid=$!

  window=
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^v7Evevova' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "screenshot: the window did not appear" >&2; exit 1; }
  # Wait for the first poll, so the status bar shows the instrument's mode.
  for _ in $(seq 50); do tail -n +"$((seen + 1))" "$log" | grep -q ' MODE?;$' && break; sleep 0.1; done

  xdotool mousemove --window "$window" "${xy_button[@]}" click 1
  read_done=
  for _ in $(seq 100); do
    if tail -n +"$((seen + 1))" "$log" | grep -q ' CHARTDETAILS?;$'; then read_done=1; break; fi
    sleep 0.1
  done
  [ -n "$read_done" ] || { echo "screenshot: the click did not start an XY read" >&2; exit 1; }
  # Out of the window, so no button shows its hover look; then let the chart repaint.
  xdotool mousemove 0 "$((height + 100))"
  sleep 1.5
  import -window "$window" "$picture"
  exit 0
fi

for file in "$program" "$simulator"; do
  [ -x "$file" ] || { echo "screenshot: $file is missing; run scripts/setup.sh first" >&2; exit 1; }
done
for tool in xvfb-run import xdotool; do
  command -v "$tool" >/dev/null ||
    { echo "screenshot: $tool is missing; run scripts/setup.sh first" >&2; exit 1; }
done

work=$(mktemp -d)
"$simulator" --address "$address" --log "$work/sim.log" 2>"$work/sim.err" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q 'listening on' "$work/sim.err" && break; sleep 0.1; done
grep -q 'listening on' "$work/sim.err" || { cat "$work/sim.err" >&2; exit 1; }
touch "$work/sim.log"

mkdir -p docs
for style in 0 1; do
  xvfb-run -a -s "-screen 0 $((width + 80))x$((height + 160))x24" \
    "$script" shoot "$style" "docs/screenshot-style$style.png" "$work/sim.log"
  echo "docs/screenshot-style$style.png"
done
