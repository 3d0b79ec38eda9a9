#!/usr/bin/env bash
# Compares what two builds of `corvale` write for every built-in example:
# `solve` (text, `--json`, `--json --advise`), `check` of the example's file,
# `render` (PNG and SVG, with and without --values) and `diagram` (each kind,
# PNG and SVG). Times and random ids are
# masked before the texts are compared; pictures are compared byte for byte.
#
#   tools/compare_outputs.sh [--new-keys K1,K2...] OLD NEW [WORK_DIR]
#
# --new-keys: JSON keys that NEW adds on purpose (dotted paths such as
# statistics.iterations); they are dropped from both sides' JSON first.
#
# OLD and NEW are `corvale` programs or build folders (build/src/app/cli/corvale
# inside them). Prints one line per difference and a count; exit 0 when
# everything is the same, 1 when anything differs, 2 on wrong usage.
set -u

usage() {
    echo "usage: $0 OLD NEW [WORK_DIR]   (OLD/NEW: a corvale program or a build folder)" >&2
    exit 2
}
new_keys=""
if [ "${1:-}" = --new-keys ]; then
    [ $# -ge 2 ] || usage
    new_keys=$2
    shift 2
fi
[ $# -ge 2 ] && [ $# -le 3 ] || usage

program_of() {
    if [ -d "$1" ]; then
        echo "$1/src/app/cli/corvale"
    else
        echo "$1"
    fi
}
old=$(program_of "$1")
new=$(program_of "$2")
for p in "$old" "$new"; do
    [ -x "$p" ] || { echo "$0: $p is not a program" >&2; exit 2; }
done
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/corvale-compare.XXXXXX")}
mkdir -p "$work/old" "$work/new"
export QT_QPA_PLATFORM=offscreen

# Times, durations and random ids vary from run to run.
mask() {
    sed -E \
        -e 's/"([a-z_]*(time|elapsed|seconds|duration|_ms|_s_wall)[a-z_]*)": *[-0-9.eE+]+/"\1": T/g' \
        -e 's/\b(loop|cmp|st)_[0-9a-f]{10}\b/\1_ID/g' \
        -e 's/[0-9]+(\.[0-9]+)? ?(ms|s)\b/T/g' \
        -e 's/id="[A-Za-z]*[0-9a-f]{8,}"/id="ID"/g' \
        -e 's/url\(#[A-Za-z]*[0-9a-f]{8,}\)/url(#ID)/g'
}

# A JSON text without the keys of --new-keys (other texts unchanged).
without_new_keys() {
    if [ -z "$new_keys" ]; then
        cat
        return
    fi
    python3 -c '
import json, sys
text = sys.stdin.read()
try:
    d = json.loads(text)
except ValueError:
    sys.stdout.write(text)
    sys.exit(0)
for path in sys.argv[1].split(","):
    *parents, last = path.split(".")
    node = d
    for p in parents:
        node = node.get(p, {}) if isinstance(node, dict) else {}
    if isinstance(node, dict):
        node.pop(last, None)
json.dump(d, sys.stdout, indent=2, ensure_ascii=False)
' "$new_keys"
}

# Runs one command with both programs; $1 names the output, the rest are the
# arguments, with @OUT@ standing for a picture file named after $1.
differences=0
compared=0
run_both() {
    local name=$1
    shift
    local side prog args a
    for side in old new; do
        prog=$old
        [ "$side" = new ] && prog=$new
        args=()
        for a in "$@"; do args+=("${a//@OUT@/$work/$side/$name}"); done
        "$prog" "${args[@]}" >"$work/$side/$name.out" 2>"$work/$side/$name.err"
        echo "exit $?" >>"$work/$side/$name.err"
    done
    compared=$((compared + 1))
    local f
    for f in "$name.out" "$name.err"; do
        if ! cmp -s <(without_new_keys <"$work/old/$f" | mask) <(without_new_keys <"$work/new/$f" | mask); then
            echo "DIFFERS: $f"
            differences=$((differences + 1))
        fi
    done
    if [ -e "$work/old/$name" ] || [ -e "$work/new/$name" ]; then
        case "$name" in
        *.svg) same=$(cmp -s <(mask <"$work/old/$name") <(mask <"$work/new/$name") && echo y) ;;
        *) same=$(cmp -s "$work/old/$name" "$work/new/$name" && echo y) ;;
        esac
        if [ "$same" != y ]; then
            echo "DIFFERS: $name"
            differences=$((differences + 1))
        fi
    fi
}

# A variant of a project file (standard input to standard output):
#   free      every stream constraint removed, and every Source's mass flow;
#   conflict  the first stream also asked for P_kPa 123 and T_C 55;
#   reversed  every set outlet pressure moved to the other side of 1000 kPa,
#             every duty negated;
#   odd       unreadable texts and unknown keys in constraints and settings.
vary() {
    python3 -c '
import json, sys
variant = sys.argv[1]
d = json.load(sys.stdin)
conns, comps = d.get("connections", []), d.get("components", [])
if variant == "free":
    for c in conns: c["constraints"] = {}
    for c in comps:
        if c.get("kind") == "Source": c.get("properties", {}).pop("mass_flow_kg_s", None)
elif variant == "conflict":
    if not conns: sys.exit(1)
    conns[0].setdefault("constraints", {}).update({"P_kPa": 123.0, "T_C": 55.0})
elif variant == "reversed":
    for c in comps:
        p = c.get("properties", {})
        if isinstance(p.get("P_out_kPa"), (int, float)): p["P_out_kPa"] = 2000.0 if p["P_out_kPa"] < 1000 else 50.0
        if isinstance(p.get("duty_kW"), (int, float)): p["duty_kW"] = -p["duty_kW"]
elif variant == "odd":
    for i, c in enumerate(conns):
        c["constraints"] = {"note": "warm", "x": "0.5"} if i % 2 else {"h_kJ_kg": "abc", "lane": 3}
    for c in comps:
        p = c.get("properties", {})
        if "mass_flow_kg_s" in p: p["mass_flow_kg_s"] = "2.5"
        if "outlet_mode" in p: p["outlet_mode"] = 7
json.dump(d, sys.stdout, indent=1)
' "$1"
}

examples=$("$old" examples | awk 'NF && $1 !~ /:$/ {print $1}' | grep -E '^[A-Za-z0-9_-]+$' | sort -u)
[ -n "$examples" ] || { echo "$0: '$old examples' listed nothing" >&2; exit 2; }
for ex in $examples; do
    run_both "$ex.solve.json" solve --example "$ex" --json
    run_both "$ex.advise.json" solve --example "$ex" --json --advise
    run_both "$ex.solve.txt" solve --example "$ex"
    mkdir -p "$work/files"
    "$old" example "$ex" -o "$work/files/$ex.crvl" >/dev/null 2>&1 || continue
    run_both "$ex.check" check "$work/files/$ex.crvl"
    # Variants that fail, so that the diagnosis, the repairs tried and the
    # checks on solved results are compared too.
    for variant in free conflict reversed odd; do
        vary "$variant" <"$work/files/$ex.crvl" >"$work/files/$ex.$variant.crvl" || continue
        run_both "$ex.$variant.json" solve "$work/files/$ex.$variant.crvl" --json --advise
    done
    for fmt in png svg; do
        run_both "$ex.render.$fmt" render --example "$ex" -o @OUT@
        run_both "$ex.values.$fmt" render --example "$ex" --values -o @OUT@
        for kind in Ts Pv Ph Hs; do
            run_both "$ex.$kind.$fmt" diagram --example "$ex" --kind "$kind" -o @OUT@
        done
    done
done

echo "$compared commands for $(echo "$examples" | wc -w) examples compared in $work; $differences difference(s)"
[ "$differences" -eq 0 ]
