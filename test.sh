#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# On Linux the suite runs in a network namespace of its own where the machine allows it
# (root, or unprivileged user namespaces): its loopback addresses are then its own, so a
# simulator or an instrument on this machine and other test runs never meet it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cd build

suite=(ctest --output-on-failure -j "$(nproc)")
export QT_QPA_PLATFORM=offscreen
if [ "$(uname -s)" = Linux ] && [ -z "${K7_TEST_NETNS:-}" ] && command -v unshare >/dev/null; then
  for flags in -n -rn; do
    if unshare "$flags" ip link set lo up 2>/dev/null; then
      echo "Tests run in a network namespace of their own (unshare $flags)."
      # K7_TEST_NETNS tells the tests that 127.0.0.1 is theirs alone.
      exec unshare "$flags" env K7_TEST_NETNS=1 bash -c \
        'ip link set lo up && exec "$@"' bash "${suite[@]}"
    fi
  done
  echo "No network namespace allowed here: the tests share this machine's loopback."
fi
exec "${suite[@]}"
