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
#   - the reports go to a folder private to the user (mode 0700, the user's
#     own); a link or a foreign or open folder planted under its name, or a
#     link at a report's name, is refused and nothing outside is written;
#     a second user running the self-tests after the first succeeds too;
#   - --help, --version and --smoke-test answer without a display;
#   - the desktop entry (one main category, the project MIME type), the
#     MIME type of .crvl files and the AppStream metainfo are installed and
#     pass desktop-file-validate and appstreamcli validate;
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
# Desktop integration: one main category, project files open in the program,
# the metainfo a software centre reads; each file valid by its own checker.
desktop=$prefix/share/applications/corvale-studio.desktop
grep -qx 'MimeType=application/x-corvale-project;' "$desktop" || fail "desktop entry MimeType"
main_categories=$(grep '^Categories=' "$desktop" | tr ';=' '\n\n' | grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
[ "$main_categories" -eq 1 ] || fail "the desktop entry has $main_categories main categories"
mime=$prefix/share/mime/packages/corvale-studio.xml
[ -f "$mime" ] && grep -q 'glob pattern="\*.crvl"' "$mime" || fail "no MIME type for .crvl files"
metainfo=$prefix/share/metainfo/example.corvale.studio.metainfo.xml
[ -f "$metainfo" ] || fail "no AppStream metainfo"
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.out" 2>&1 || fail "appstreamcli validate: $(cat "$work/appstream.out")"
fi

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
private=$TMPDIR/CorvaleStudio-selftest-$(id -u)
result=$(ls "$private"/CorvaleStudio-*-theme-selftest/result.json 2>/dev/null | head -n 1)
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
[ -z "$(ls "$private"/CorvaleStudio-*-packaging-selftest.json 2>/dev/null)" ] ||
    fail "--theme-selftest --packaging-selftest ran the packaging self-test too"
[ "$(stat -c %a "$private")" = 700 ] || fail "the self-test folder is not private (mode $(stat -c %a "$private"))"
noise=$(grep -E "XDG_RUNTIME_DIR|propagateSizeHints" "$work/theme.err" || true)
[ -z "$noise" ] || fail "the theme self-test's error stream carries platform noise: $noise"

# Packaging self-test: exit code, the one line, the file in the temporary folder.
# Run as support would ask for it from a terminal with no display at all.
code=0
(cd "$work" && env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/corvale-studio" --packaging-selftest >"$work/packaging.out" 2>"$work/packaging.err") || code=$?
report=$(ls "$private"/CorvaleStudio-*-packaging-selftest.json 2>/dev/null | head -n 1)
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
own=CorvaleStudio-selftest-$(id -u)
mkdir -p -m 700 "$blocked/$own"
mkdir -p "$blocked/$own/CorvaleStudio-$channel-packaging-selftest.json"  # a folder where the file should go
touch "$blocked/$own/CorvaleStudio-$channel-theme-selftest"                # a file where the folder should go
for option in --packaging-selftest --theme-selftest; do
    code=0
    TMPDIR=$blocked "$prefix/bin/corvale-studio" "$option" >"$work/blocked.out" 2>"$work/blocked.err" || code=$?
    [ "$code" -eq 1 ] || fail "$option with an unwritable report exited $code"
    grep -q "could not be written" "$work/blocked.err" || fail "$option did not say its report could not be written"
done

# Planted by another user in a shared temporary folder: nothing outside is
# written, and the self-test says why.
victim=$work/victim
mkdir -p "$victim" && echo precious >"$victim/file" && echo precious >"$victim/dark-main-window.png"
plant() {  # plant CASE DIR: lay out one hostile temporary folder
    rm -rf "$2" && mkdir -p "$2"
    case $1 in
        folder-link) ln -s "$victim" "$2/$own" ;;
        open-folder) mkdir -m 777 "$2/$own" && chmod 777 "$2/$own" ;;
        report-link) mkdir -m 700 "$2/$own" && ln -s "$victim/file" "$2/$own/CorvaleStudio-$channel-packaging-selftest.json" ;;
        theme-link)  mkdir -m 700 "$2/$own" "$2/$own/CorvaleStudio-$channel-theme-selftest" &&
                     ln -s "$victim/dark-main-window.png" "$2/$own/CorvaleStudio-$channel-theme-selftest/dark-main-window.png" ;;
        foreign)     mkdir -m 700 "$2/$own" && chown 65534 "$2/$own" ;;
    esac
}
cases="folder-link open-folder report-link theme-link"
[ "$(id -u)" -eq 0 ] && cases="$cases foreign"  # only root can give a folder away
for case in $cases; do
    for option in --packaging-selftest --theme-selftest; do
        # A link at one report's name concerns that self-test only.
        if [ "$case" = report-link ] && [ "$option" = --theme-selftest ]; then continue; fi
        if [ "$case" = theme-link ] && [ "$option" = --packaging-selftest ]; then continue; fi
        plant "$case" "$work/planted"
        code=0
        TMPDIR=$work/planted "$prefix/bin/corvale-studio" "$option" >"$work/planted.out" 2>"$work/planted.err" || code=$?
        [ "$(cat "$victim/file")" = precious ] && [ "$(cat "$victim/dark-main-window.png")" = precious ] &&
            [ "$(ls "$victim" | wc -l)" -eq 2 ] || fail "$option wrote outside its folder ($case)"
        [ "$code" -eq 1 ] || fail "$option with a planted $case exited $code"
        grep -q "could not be written\|symbolic link\|another user\|open to other users" "$work/planted.err" "$work/planted.out" ||
            fail "$option did not say why it refused the planted $case: $(cat "$work/planted.err")"
    done
done

# A second user after the first, in one shared temporary folder: each run
# succeeds in a folder of its own.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && [ "$have_coolprop" = ON ]; then
    shared=$work/shared-tmp
    mkdir -p -m 1777 "$shared" && chmod 1777 "$shared"
    chmod 755 "$work" "$prefix" 2>/dev/null || true
    chmod -R a+rX "$prefix"
    TMPDIR=$shared "$prefix/bin/corvale-studio" --packaging-selftest >"$work/first.out" 2>&1 ||
        fail "the first user's packaging self-test failed: $(cat "$work/first.out")"
    second_home=$shared/home-65534
    mkdir -p "$second_home" && chown 65534 "$second_home"
    code=0
    env -i PATH=/usr/bin:/bin HOME="$second_home" TMPDIR="$shared" QT_QPA_PLATFORM=offscreen \
        XDG_CONFIG_HOME="$second_home/config" XDG_DATA_HOME="$second_home/data" XDG_CACHE_HOME="$second_home/cache" \
        setpriv --reuid=65534 --regid=65534 --clear-groups "$prefix/bin/corvale-studio" --packaging-selftest \
        >"$work/second.out" 2>&1 || code=$?
    [ "$code" -eq 0 ] || fail "a second user's packaging self-test failed (exit $code): $(cat "$work/second.out")"
    [ -f "$shared/CorvaleStudio-selftest-65534/CorvaleStudio-$channel-packaging-selftest.json" ] ||
        fail "the second user's report is not in a folder of its own"
else
    echo "install tree: the two-user run needs root, setpriv and CoolProp; skipped" >&2
fi

# Help, version and the smoke test answer without any display.
for option in --help --version --smoke-test; do
    code=0
    env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/corvale-studio" "$option" \
        >"$work/option.out" 2>"$work/option.err" || code=$?
    [ "$code" -eq 0 ] || fail "corvale-studio $option without a display exited $code: $(cat "$work/option.err")"
done
env -u DISPLAY "$prefix/bin/corvale-studio" --version | grep -q "$version" || fail "--version does not print $version"
env -u DISPLAY "$prefix/bin/corvale-studio" --help | grep -q "^Usage: corvale-studio" || fail "--help prints no usage"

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
