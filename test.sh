#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# On Linux the suite runs in a network namespace of its own where the machine allows it
# (root, or unprivileged user namespaces): its loopback addresses are then its own, so a
# simulator or an instrument on this machine and other test runs never meet it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cd build

export QT_QPA_PLATFORM=offscreen
# A build without tests must not pass for a green run.
exec ../scripts/own-network.sh ctest --output-on-failure --no-tests=error -j "${K7_JOBS:-$(nproc)}"
