#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs
# from there (never from the build tree), so that a missing install rule or a
# run-time file left behind fails the tests:
#   - the tree holds the programs, VERSION, the legal documents, the desktop
#     entry, the icons, the copyright notice, the manual pages and a changelog
#     whose first entry is for this version;
#   - corvale-studio --packaging-selftest passes, reports "frozen" true and
#     (with CoolProp built in) the real CoolProp backend;
#   - corvale-studio --theme-selftest passes off-screen with 16 screenshots;
#   - corvale solve --example T1 solves;
#   - neither self-test writes settings or application data, and one that
#     cannot write its report says so and exits 1;
#   - without its VERSION file the installed program stops before any window;
#   - launch_corvale runs the build tree's program through the same start-up.
# Usage: install_tree_test.sh CMAKE BUILD_DIR SOURCE_DIR HAVE_COOLPROP(ON|OFF)
set -euo pipefail

cmake=$1 build=$2 source=$3 have_coolprop=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/corvale-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check_json() {  # check_json FILE PYTHON-EXPRESSION-ON-r DESCRIPTION
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); sys.exit(0 if eval(sys.argv[2]) else 1)' "$1" "$2" ||
        fail "$3: $(head -c 2000 "$1")"
}

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

for f in bin/corvale-studio bin/corvale share/corvale/VERSION \
         share/corvale/legal/TERMS_OF_SERVICE.md share/corvale/legal/PRIVACY_POLICY.md \
         share/corvale/legal/REFUND_POLICY.md share/applications/corvale-studio.desktop \
         share/icons/hicolor/256x256/apps/corvale-studio.png share/icons/hicolor/16x16/apps/corvale-studio.png \
         share/doc/corvale-studio/copyright share/doc/corvale-studio/changelog.gz \
         share/man/man1/corvale.1.gz share/man/man1/corvale-studio.1.gz; do
    [ -f "$prefix/$f" ] || fail "the install tree has no $f"
done
cmp -s "$prefix/share/corvale/VERSION" "$source/VERSION" || fail "the installed VERSION differs from the source tree's"
# The package's changelog starts with the version being packaged.
version=$(tr -d '[:space:]' <"$source/VERSION")
head_line=$(gzip -dc "$prefix/share/doc/corvale-studio/changelog.gz" 2>/dev/null | head -n 1 || true)
[ "$head_line" = "corvale-studio ($version) unstable; urgency=medium" ] ||
    fail "the changelog's first entry is not for version $version: '$head_line'"
grep -qx 'Exec=corvale-studio %f' "$prefix/share/applications/corvale-studio.desktop" || fail "desktop entry Exec"
grep -qx 'Icon=corvale-studio' "$prefix/share/applications/corvale-studio.desktop" || fail "desktop entry Icon"

# Every run gets its own temporary folder, settings and data folders.
export TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset CORVALE_PREVIEW

# Theme self-test: both palettes, every screen, every check. Given with the
# packaging self-test, the theme self-test alone runs.
code=0
"$prefix/bin/corvale-studio" --packaging-selftest --theme-selftest >"$work/theme.out" 2>"$work/theme.err" || code=$?
result=$(ls "$TMPDIR"/CorvaleStudio-*-theme-selftest/result.json 2>/dev/null | head -n 1)
if [ -z "$result" ]; then
    fail "the theme self-test wrote no result.json ($(cat "$work/theme.err"))"
else
    [ "$code" -eq 0 ] || fail "theme self-test exit code $code"
    check_json "$result" 'r["ok"] is True and r["frozen"] is True and len(r["screenshots"]) == 16 and all(c["ok"] for c in r["checks"])' \
        "theme self-test"
    for shot in $(python3 -c 'import json,sys; print(" ".join(json.load(open(sys.argv[1]))["screenshots"]))' "$result"); do
        [ -s "$(dirname "$result")/$shot" ] || fail "screenshot $shot is missing"
    done
fi
[ -z "$(ls "$TMPDIR"/CorvaleStudio-*-packaging-selftest.json 2>/dev/null)" ] ||
    fail "--theme-selftest --packaging-selftest ran the packaging self-test too"

# Packaging self-test: exit code, the one line, the file in the temporary folder.
# Run as support would ask for it from a terminal with no display at all.
code=0
(cd "$work" && env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/corvale-studio" --packaging-selftest >"$work/packaging.out" 2>"$work/packaging.err") || code=$?
report=$(ls "$TMPDIR"/CorvaleStudio-*-packaging-selftest.json 2>/dev/null | head -n 1)
if [ -z "$report" ]; then
    fail "the packaging self-test wrote no report ($(cat "$work/packaging.err"))"
else
    [ "$(wc -l <"$work/packaging.out")" -eq 1 ] || fail "the packaging self-test printed more than one line"
    python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1])) == json.loads(open(sys.argv[2]).read()) else 1)' \
        "$report" "$work/packaging.out" || fail "the printed report differs from the file"
    check_json "$report" 'r["frozen"] is True and r["solver_success"] is True and r["state_count"] == 4' \
        "the installed program is the packaged build and solves the reference case"
    if [ "$have_coolprop" = ON ]; then
        [ "$code" -eq 0 ] || fail "packaging self-test exit code $code"
        check_json "$report" 'r["ok"] is True and r["backend"] == "CoolPropBackend"' "packaging self-test with CoolProp"
    else
        [ "$code" -eq 1 ] || fail "a build without CoolProp must fail the packaging self-test (exit $code)"
    fi
fi

# Reports that cannot be written: each self-test says so and exits 1.
channel=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["channel"])' "$report" 2>/dev/null || echo stable)
blocked=$work/blocked
mkdir -p "$blocked/CorvaleStudio-$channel-packaging-selftest.json"  # a folder where the file should go
touch "$blocked/CorvaleStudio-$channel-theme-selftest"                # a file where the folder should go
for option in --packaging-selftest --theme-selftest; do
    code=0
    TMPDIR=$blocked "$prefix/bin/corvale-studio" "$option" >"$work/blocked.out" 2>"$work/blocked.err" || code=$?
    [ "$code" -eq 1 ] || fail "$option with an unwritable report exited $code"
    grep -q "could not be written" "$work/blocked.err" || fail "$option did not say its report could not be written"
done

written=$(find "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" -mindepth 1)
[ -z "$written" ] || fail "a self-test wrote settings or application data: $written"

# The command-line tool from the same tree.
"$prefix/bin/corvale" solve --example T1 >"$work/solve.out" 2>&1 || fail "corvale solve --example T1: $(cat "$work/solve.out")"
grep -q "Fully constrained" "$work/solve.out" || fail "corvale solve --example T1 did not solve"

# Without VERSION the program stops at once with a message, and writes nothing.
rm "$prefix/share/corvale/VERSION"
rm -rf "$TMPDIR"/CorvaleStudio-*
code=0
"$prefix/bin/corvale-studio" --packaging-selftest >"$work/noversion.out" 2>"$work/noversion.err" || code=$?
[ "$code" -ne 0 ] || fail "the program started without its VERSION file"
grep -q "VERSION" "$work/noversion.err" || fail "no message about the missing VERSION file: $(cat "$work/noversion.err")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the program without VERSION wrote $(ls "$TMPDIR")"

# The source tree's launcher: the build tree's program, not the packaged build.
code=0
CORVALE_BUILD_DIR=$build "$source/launch_corvale" --packaging-selftest --smoke-test >"$work/launch.out" 2>/dev/null || code=$?
python3 -c 'import json,sys; r=json.loads(open(sys.argv[1]).read()); sys.exit(0 if r["frozen"] is False and r["solver_success"] is True else 1)' \
    "$work/launch.out" || fail "launch_corvale --packaging-selftest: $(cat "$work/launch.out")"

if [ "$failures" -ne 0 ]; then
    echo "install tree: $failures check(s) failed" >&2
    exit 1
fi
echo "install tree: all checks passed ($prefix)"
