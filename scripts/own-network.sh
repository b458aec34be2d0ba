#!/usr/bin/env bash
# Runs a command in a network namespace of its own where the machine allows it (Linux:
# root, or unprivileged user namespaces), with its loopback brought up: its loopback
# addresses are then its own, so a simulator or an instrument on this machine and other
# test runs never meet it. Elsewhere the command runs as it is.
# Usage: scripts/own-network.sh COMMAND [ARGUMENTS...]
set -euo pipefail
if [ "$(uname -s)" = Linux ] && [ -z "${K7_TEST_NETNS:-}" ] && command -v unshare >/dev/null; then
  for flags in -n -rn; do
    if unshare "$flags" ip link set lo up 2>/dev/null; then
      echo "Running in a network namespace of its own (unshare $flags): $1"
      # K7_TEST_NETNS tells the tests that 127.0.0.1 is theirs alone.
      exec unshare "$flags" env K7_TEST_NETNS=1 bash -c 'ip link set lo up && exec "$@"' bash "$@"
    fi
  done
  echo "No network namespace allowed here: $1 shares this machine's loopback."
fi
exec "$@"
