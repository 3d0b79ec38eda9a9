#!/usr/bin/env bash
# One-step set-up of Corvale Studio on Debian 12: installs the missing Debian
# packages, creates the project's Python environment with the pinned CoolProp,
# configures and builds, then runs the program ("run") or the tests ("test").
# Re-running it on a machine that is already set up only rebuilds what changed.
set -euo pipefail

mode=${1:-run}
shift || true
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
venv="$root/.venv"
coolprop_version=7.2.0

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-svg-dev libgl1-mesa-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libeigen3-dev libceres-dev libsuitesparse-dev nlohmann-json3-dev pybind11-dev
  python3 python3-dev python3-venv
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

if ! "$venv/bin/python" -c "import CoolProp, sys; sys.exit(CoolProp.__version__ != '$coolprop_version')" 2>/dev/null; then
  echo "== Creating the Python environment with CoolProp $coolprop_version"
  rm -rf "$venv"
  /usr/bin/python3 -m venv "$venv"
  "$venv/bin/python" -m pip install --quiet --disable-pip-version-check --no-input "CoolProp==$coolprop_version"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "== Configuring"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPython_EXECUTABLE=/usr/bin/python3 -DPYBIND11_FINDPYTHON=ON -DCORVALE_VENV_DIR="$venv"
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
