#!/usr/bin/env bash
# Builds the pinned CoolProp (tools/coolprop.pin) as a static C++ library and
# keeps it in a per-user cache outside any work tree, so that every clone on
# this machine shares one build:
#
#   ${XDG_CACHE_HOME:-$HOME/.cache}/corvale/coolprop-<version>-<sha256 prefix>/
#     lib/libCoolProp.a      the library (Release, position independent)
#     include/               the headers a program needs to use it
#     definitions.txt        preprocessor definitions the library was built with
#     build-info.txt         version, hash, compiler, our patches, build time
#
# The source distribution comes from PyPI through pip and must match the
# SHA-256 in tools/coolprop.pin; anything else stops with a message. A folder
# that is already complete (and built by the same compiler) is reused as it is.
# Prints the folder on standard output; progress goes to standard error.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=coolprop.pin
source "$root/tools/coolprop.pin"
version=$COOLPROP_VERSION
sha256=$COOLPROP_SHA256
cache_root=${CORVALE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvale}
target="$cache_root/coolprop-$version-${sha256:0:12}"
python=${PYTHON:-/usr/bin/python3}
# Superancillary curves are built when a fluid first needs them, not for every
# fluid when the library loads: same numbers, much shorter start-up.
definitions=(LAZY_LOAD_SUPERANCILLARIES)
patches=()

say() { echo "== $*" >&2; }
fail() {
  echo "" >&2
  echo "ERROR: $*" >&2
  echo "Set-up stopped: CoolProp $version is needed to build Corvale Studio." >&2
  exit 1
}

compiler=$(c++ --version 2>/dev/null | head -n 1 || echo unknown)
layout=3  # raise when the folder's contents change, so older caches are rebuilt
# A change to our patches rebuilds the library as well.
patch_sum=$(cat "$root"/tools/coolprop-patches/*.patch 2>/dev/null | sha256sum | cut -c1-16)
if [ -f "$target/.complete" ] && grep -qxF "compiler=$compiler" "$target/build-info.txt" 2>/dev/null &&
   grep -qxF "layout=$layout" "$target/build-info.txt" 2>/dev/null &&
   grep -qxF "patch_sum=$patch_sum" "$target/build-info.txt" 2>/dev/null; then
  echo "$target"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/.coolprop-$version.XXXXXX")
trap 'rm -rf "$work"' EXIT

say "Downloading the CoolProp $version source distribution from PyPI"
# --no-binary for CoolProp only: the source distribution, while the tools pip
# uses to read its metadata come as wheels (nothing is built here).
if ! "$python" -m pip download --quiet --disable-pip-version-check --no-input --no-deps \
     --no-binary CoolProp --dest "$work/download" "CoolProp==$version" >&2; then
  fail "pip could not download the CoolProp $version source distribution from PyPI (see the messages above)."
fi
shopt -s nullglob nocaseglob
archives=("$work"/download/coolprop-"$version".tar.gz)
shopt -u nullglob nocaseglob
[ ${#archives[@]} -eq 1 ] || fail "pip did not deliver coolprop-$version.tar.gz (got: $(ls "$work/download" 2>/dev/null | tr '\n' ' '))."
archive=${archives[0]}
actual=$(sha256sum "$archive" | cut -d' ' -f1)
if [ "$actual" != "$sha256" ]; then
  fail "$(basename "$archive") has SHA-256 $actual, but tools/coolprop.pin expects $sha256. The file is not the pinned release; nothing was built."
fi

say "Building CoolProp $version (static library, Release; several minutes)"
mkdir -p "$work/src"
tar -xzf "$archive" -C "$work/src" --strip-components=1
# Our changes to the pinned source (tools/coolprop-patches/*.patch, applied in
# name order). They change start-up work, never a number.
for p in "$root"/tools/coolprop-patches/*.patch; do
  patch --quiet --batch --forward -p1 -d "$work/src" <"$p" >&2 ||
    fail "$(basename "$p") does not apply to the CoolProp $version source."
  patches+=("$(basename "$p")")
done
defs_flags=""
for d in "${definitions[@]}"; do defs_flags+=" -D$d"; done
start=$(date +%s)
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCOOLPROP_STATIC_LIBRARY=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_CXX_FLAGS="$defs_flags" -DPython_EXECUTABLE="$python" >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; fail "CoolProp's CMake configuration failed."; }
cmake --build "$work/build" --target CoolProp -j2 >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; fail "CoolProp's build failed."; }
seconds=$(($(date +%s) - start))

prefix="$work/prefix"
mkdir -p "$prefix/lib" "$prefix/include"
lib=$(find "$work/build" -name libCoolProp.a -print -quit)
[ -n "$lib" ] || fail "CoolProp's build produced no libCoolProp.a."
cp "$lib" "$prefix/lib/"

# Copy exactly the headers that the public C++ interface pulls in, found by
# asking the compiler, so the cache holds kilobytes of headers, not the tree.
src="$work/src"
include_roots=("$src/include" "$src/externals/fmtlib/include" "$src/externals/Eigen"
  "$src/externals/msgpack-c/include" "$src/externals/miniz-3.0.2" "$src/externals/nlohmann-json"
  "$src/externals/incbin" "$src/boost_CoolProp" "$src/externals/fmtlib" "$src/src" "$src/dev" "$src")
iflags=()
for r in "${include_roots[@]}"; do iflags+=("-I$r"); done
printf '#include "%s"\n' AbstractState.h CoolProp.h DataStructures.h Exceptions.h \
  Backends/Helmholtz/HelmholtzEOSBackend.h >"$work/probe.cpp"
c++ -std=c++17 $defs_flags "${iflags[@]}" -MM -MT probe "$work/probe.cpp" >"$work/probe.d" ||
  fail "CoolProp's headers do not compile on their own."
sed -e 's/^probe://' -e 's/\\$//' "$work/probe.d" | tr ' ' '\n' | sed '/^$/d' | grep -v '/probe\.cpp$' |
  while read -r header; do
    header=$(realpath "$header")
    best=""
    for r in "${include_roots[@]}"; do
      r=$(realpath "$r")
      case "$header" in "$r"/*) [ ${#r} -gt ${#best} ] && best=$r ;; esac
    done
    [ -n "$best" ] || { echo "header outside the include roots: $header" >&2; exit 1; }
    rel=${header#"$best"/}
    dest="$prefix/include/$rel"
    if [ -e "$dest" ] && ! cmp -s "$dest" "$header"; then
      echo "two different headers named $rel" >&2
      exit 1
    fi
    mkdir -p "$(dirname "$dest")"
    cp "$header" "$dest"
  done || fail "CoolProp's headers could not be collected."

printf '%s\n' "${definitions[@]}" >"$prefix/definitions.txt"
{
  echo "version=$version"
  echo "sha256=$sha256"
  echo "compiler=$compiler"
  echo "layout=$layout"
  echo "patches=${patches[*]}"
  echo "patch_sum=$patch_sum"
  echo "build_seconds=$seconds"
  echo "built=$(date -u +%Y-%m-%dT%H:%M:%SZ)"
} >"$prefix/build-info.txt"
touch "$prefix/.complete"

# Another set-up may have finished the same build meanwhile; either copy is good.
rm -rf "$target.old"
[ -e "$target" ] && mv "$target" "$target.old"
mv "$prefix" "$target"
rm -rf "$target.old"
say "CoolProp $version built in ${seconds} s; cached in $target ($(du -sh "$target" | cut -f1))"
echo "$target"
