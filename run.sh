#!/usr/bin/env bash
# Installs what is missing, builds, and starts k7QR. When nothing answers on
# 127.0.0.1:49198, the instrument simulator is started there for the time the program runs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "There is no display here. Run the program in a virtual one:" >&2
  echo "    xvfb-run -a -s '-screen 0 1280x800x24' ./run.sh" >&2
  exit 1
fi

sim_pid=
if ! (exec 3<>/dev/tcp/127.0.0.1/49198) 2>/dev/null; then
  build/tools/k7q-sim/k7q-sim --address 127.0.0.1 --log build/k7q-sim.log &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/49198) 2>/dev/null && break; sleep 0.1; done
  echo "Instrument simulator on 127.0.0.1:49198 (log: build/k7q-sim.log)"
fi

build/k7QR.app/Contents/MacOS/k7QR "$@"
