#!/usr/bin/env bash
# One-step set-up of Corvale Studio on Debian 12: installs the missing Debian
# packages, builds the pinned CoolProp once per machine (tools/build_coolprop.sh,
# cached outside the work tree), configures and builds, then runs the program
# ("run") or the tests ("test"). Re-running it on a machine that is already set
# up only rebuilds what changed.
set -euo pipefail

mode=${1:-run}
shift || true
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-svg-dev libgl1-mesa-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libeigen3-dev libceres-dev libsuitesparse-dev nlohmann-json3-dev
  python3 python3-pip
  fonts-dejavu-core file dpkg-dev patch
  openssl
  desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== Installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# CoolProp as a static C++ library, built from its source distribution once
# per machine. pip fetches the source and CoolProp's own build generates a few
# headers with Python; the program itself needs no Python.
coolprop_dir=$(bash "$root/tools/build_coolprop.sh")

if [ ! -f "$build/CMakeCache.txt" ] ||
   ! grep -qxF "CORVALE_COOLPROP_DIR:PATH=$coolprop_dir" "$build/CMakeCache.txt"; then
  echo "== Configuring"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVALE_COOLPROP_DIR="$coolprop_dir"
fi
echo "== Building"
cmake --build "$build" -j2

case "$mode" in
  run)
    exec "$build/src/app/desktop/corvale-studio" "$@"
    ;;
  test)
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 900 "$@"
    ;;
  build)
    ;;
  *)
    echo "usage: tools/setup.sh [run|test|build] [args...]" >&2
    exit 2
    ;;
esac
