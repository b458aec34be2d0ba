#!/usr/bin/env bash
# Installs what the build needs (Debian 12 packages) and builds into build/.
# Packages already installed are not installed again; the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

# qt6-charts-dev needs the Qt OpenGL development files, which qt6-base-dev only recommends;
# with --no-install-recommends they must be named here.
packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev
          libgl-dev libgtest-dev libgmock-dev libbenchmark-dev libfast-float-dev
          xvfb xauth fonts-dejavu-core  # run.sh without a display, the window tests' fonts
          imagemagick xdotool           # tools/screenshot.sh
          clang libclang-rt-14-dev clang-format llvm  # the checks in .ci/run (llvm: symbolizer)
          iproute2 util-linux)  # test.sh's network namespace
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  # Through env: sudo drops the caller's environment, DEBIAN_FRONTEND with it.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The options are given every time, so a build/ configured otherwise (tests off, or a
# checks build) is set right: the plain build, with the tests.
first=()
[ -f build/build.ninja ] || first=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S . -B build "${first[@]}" -DK7_BUILD_TESTS=ON -DK7_SANITIZE=OFF -DK7_FUZZ=OFF >/dev/null
cmake --build build -j "${K7_JOBS:-$(nproc)}"
