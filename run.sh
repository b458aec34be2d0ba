#!/usr/bin/env bash
# Installs what is missing, builds, and starts k7QR.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
exec build/k7QR.app/Contents/MacOS/k7QR "$@"
