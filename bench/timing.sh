# Shared by the bench/parts scripts (sourced, not run): builds cofferlane-cli (Release, in
# $COFFERLANE_BENCH_DIR, default build-bench) when needed and sets `cli`, and defines the timing
# helpers every part uses, so that each figure is measured the same way:
#   c ARGS...     cofferlane-cli with the bench password file (in the current folder), quiet
#   best CMD      the shortest of three runs of CMD (a shell string), in seconds; `prep` runs
#                 untimed before each run, followed by a sync, so that no run pays for writing
#                 back what came before it
#   ratio NAME OURS REF   prints "ratio NAME ours=OURS ref=REF x=REF/OURS"
#   want GROUP    true when COFFERLANE_BENCH_ONLY is unset or names GROUP
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COFFERLANE_BENCH_DIR:-build-bench}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCOFFERLANE_BUILD_GUI=OFF \
          -DCOFFERLANE_BUILD_TESTS=OFF -DCOFFERLANE_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target cofferlane-cli -j 2 >/dev/null
cli="$build/src/cli/cofferlane-cli"

c() { "$cli" "$@" --password-file pw --quiet; }

now() { date +%s.%N; }
prep=:
best() {
    local b="" t0 t1 d
    for _ in 1 2 3; do
        eval "$prep"
        sync
        t0=$(now)
        eval "$1" >/dev/null
        t1=$(now)
        d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
        if [ -z "$b" ] || awk -v d="$d" -v b="$b" 'BEGIN { exit !(d < b) }'; then b=$d; fi
    done
    printf '%.4f' "$b"
}
ratio() {  # name ours ref
    awk -v n="$1" -v o="$2" -v r="$3" 'BEGIN { printf "ratio %s ours=%s ref=%s x=%.2f\n", n, o, r, r / o }'
}
want() { [ -z "${COFFERLANE_BENCH_ONLY:-}" ] || [[ " $COFFERLANE_BENCH_ONLY " == *" $1 "* ]]; }
