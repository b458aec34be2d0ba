#!/usr/bin/env bash
# Installs what is missing, builds, and starts k7QR. When nothing answers on
# 127.0.0.1:49198, the instrument simulator is started there for the time the program runs.
# Without a display the program runs in a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
[ -n "${K7_RUNSH_READY:-}" ] || scripts/setup.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display here: k7QR runs in a virtual display (Xvfb); simulator log:" \
       "build/k7q-sim.log; stop it with Ctrl+C."
  exec env K7_RUNSH_READY=1 xvfb-run -a -s '-screen 0 1280x800x24' "$0" "$@"
fi

sim_pid=
if ! (exec 3<>/dev/tcp/127.0.0.1/49198) 2>/dev/null; then
  build/tools/k7q-sim/k7q-sim --address 127.0.0.1 --log build/k7q-sim.log &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
  answered=
  for _ in $(seq 50); do
    if (exec 3<>/dev/tcp/127.0.0.1/49198) 2>/dev/null; then answered=1; break; fi
    kill -0 "$sim_pid" 2>/dev/null || break  # it has ended: no use waiting
    sleep 0.1
  done
  if [ -n "$answered" ]; then
    echo "Instrument simulator on 127.0.0.1:49198 (log: build/k7q-sim.log)"
  elif kill -0 "$sim_pid" 2>/dev/null; then
    echo "The instrument simulator did not answer on 127.0.0.1:49198 within 5 s;" \
         "k7QR starts without it (log: build/k7q-sim.log)." >&2
  else
    echo "The instrument simulator ended without answering on 127.0.0.1:49198;" \
         "k7QR starts without it (log: build/k7q-sim.log)." >&2
  fi
fi

build/k7QR.app/Contents/MacOS/k7QR "$@"
