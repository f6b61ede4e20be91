#!/usr/bin/env bash
# The mount part of bench/compare: a bank mounted with `cofferlane-cli mount` (Release)
# against the command that does the same work without the mount, each pair in this one run,
# best of 3. Prints
#   ratio <name> ours=<seconds> ref=<seconds> x=<ref/ours>
# and the absolute time of listing a 2000-file bank through the mount. Every timed run gets a
# fresh mount, so nothing is read from the page cache of an earlier one. Needs /dev/fuse and
# fusermount3 (skipped with a note otherwise). Data lives under $COFFERLANE_BENCH_DATA
# (default /work) and is removed; the mount's files in progress go where they would for a
# user ($XDG_RUNTIME_DIR, else $TMPDIR or /tmp).
# COFFERLANE_BENCH_ONLY="mount-read mount-write mount-ls" runs only those groups.
set -euo pipefail
if [ ! -w /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
    echo "mount benchmarks skipped: /dev/fuse or fusermount3 is missing"
    exit 0
fi
source "$(dirname "$0")/../timing.sh"

data=$(mktemp -d "${COFFERLANE_BENCH_DATA:-/work}/cofferlane-bench.XXXXXX")
runtime=""
cleanup() {
    grep -q " $data/mnt " /proc/self/mountinfo && fusermount3 -u -z "$data/mnt" 2>/dev/null
    rm -rf "$data"
    [ -n "$runtime" ] && rm -rf "$runtime"
}
trap cleanup EXIT
cd "$data"
mkdir mnt out
# A desktop session keeps its runtime folder in memory (/run/user/UID); where none is set, as
# on a build machine, one in /dev/shm stands in for it, so that a file waiting to enter the
# bank is not written to the disk and wiped there.
if [ -z "${XDG_RUNTIME_DIR:-}" ] && [ -d /dev/shm ]; then
    runtime=$(mktemp -d /dev/shm/cofferlane-bench-run.XXXXXX)
    export XDG_RUNTIME_DIR="$runtime"
    echo "note: XDG_RUNTIME_DIR was not set; using $runtime (memory) as a desktop would"
fi
printf 'bench password\n' >pw
# Mounts BANK on mnt in the background and waits until it is served. The mount's process id
# is kept in a file: `best` runs in a subshell of its own.
mount_bank() {
    "$cli" mount "$1" mnt --password-file pw >mount.log 2>&1 &
    echo $! >mount.pid
    for _ in $(seq 1 500); do
        grep -q '^Mounted' mount.log 2>/dev/null && return 0
        sleep 0.02
    done
    echo "the mount did not start: $(cat mount.log)" >&2
    exit 1
}
# Unmounts and waits until the mount process has stored everything and ended.
unmount_bank() {
    [ -f mount.pid ] || return 0
    local pid
    pid=$(cat mount.pid)
    rm -f mount.pid
    fusermount3 -u mnt
    while kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
}

head -c $((256 << 20)) /dev/urandom >f256

# ---- reading a 256 MiB file out through the mount, against extract (both to a synced file)
if want mount-read; then
    rm -f r.bnk
    c create r.bnk --cipher blowfish --mode cbc
    c add r.bnk f256
    prep="unmount_bank; rm -f out/f256"
    ref=$(best "c extract r.bnk 1 -o out")
    prep="unmount_bank; rm -f out/f256; mount_bank r.bnk"
    ours=$(best "cp mnt/f256 out/f256 && sync out/f256")
    unmount_bank
    ratio mount-read-256m-bf-cbc "$ours" "$ref"
fi

# ---- copying 256 MiB in through the mount, against add (both end with the bank synced)
if want mount-write; then
    cat f256 >/dev/null
    prep="unmount_bank; rm -f w.bnk; c create w.bnk --cipher blowfish --mode cbc"
    ref=$(best "c add w.bnk f256")
    prep="unmount_bank; rm -f w.bnk; c create w.bnk --cipher blowfish --mode cbc; mount_bank w.bnk"
    # cp returns once the file is in the bank (its close stores it, synced); the unmount then
    # wipes the waiting copy, which is timed too.
    ours=$(best "cp f256 mnt/f256 && unmount_bank")
    ratio mount-write-256m-bf-cbc "$ours" "$ref"
    ours=$(best "cp f256 mnt/f256")
    unmount_bank
    ratio mount-write-256m-bf-cbc-until-stored "$ours" "$ref"
fi

# ---- listing a 2000-file bank through the mount (ls -l), a fresh mount each time
if want mount-ls; then
    mkdir -p many
    for i in $(seq 1 2000); do printf 'file %d\n' "$i" >"many/file-$i.txt"; done
    rm -f l.bnk
    c create l.bnk
    c add l.bnk many/*
    prep="unmount_bank"
    ref=$(best "c ls l.bnk")
    prep="unmount_bank; mount_bank l.bnk"
    ours=$(best "ls -l mnt")
    unmount_bank
    ratio mount-ls-2000 "$ours" "$ref"
    awk -v t="$ours" 'BEGIN { printf "mount-ls-2000 %.1f ms (goal under 100 ms)\n", t * 1000 }'
fi
