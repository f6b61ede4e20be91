#!/usr/bin/env bash
# The engine part of bench/compare: cofferlane-cli (Release) against reference tools doing the
# same amount of work, each pair measured in this one run, best of 3. Prints
#   ratio <name> ours=<seconds> ref=<seconds> x=<ref/ours>
# plus the absolute ls time and the verify throughput. Data lives in a temporary folder under
# $COFFERLANE_BENCH_DATA (default /work, which has room for the ~3 GiB needed) and is removed.
# COFFERLANE_BENCH_ONLY="add reindex" runs only those groups (add, extract, add-4k, add-each,
# reindex, passwd, verify, ls, recover), so that a noisy figure can be measured again without the whole
# run.
set -euo pipefail
source "$(dirname "$0")/../timing.sh"

data=$(mktemp -d "${COFFERLANE_BENCH_DATA:-/work}/cofferlane-bench.XXXXXX")
trap 'rm -rf "$data"' EXIT
cd "$data"
printf 'bench password\n' >pw

ossl() { openssl enc "$@" -provider legacy -provider default -nosalt; }

head -c $((256 << 20)) /dev/urandom >f256
head -c 4096 /dev/urandom >f4k
key=0123456789abcdef0123456789abcdef
iv=0011223344556677

# ---- adding 256 MiB to an empty bank, CBC (the engine syncs before it reports success)
if want add; then
    cat f256 >/dev/null
    for cipher in blowfish:bf-cbc des:des-cbc; do
        ours_cipher=${cipher%%:*}
        ref_cipher=${cipher##*:}
        prep="rm -f b.bnk; c create b.bnk --cipher $ours_cipher --mode cbc"
        ours=$(best "c add b.bnk f256")
        prep="rm -f f256.enc"
        k=$key
        [ "$ref_cipher" = des-cbc ] && k=${key:0:16}  # DES takes an 8-byte key
        ref=$(best "ossl -$ref_cipher -K $k -iv $iv -in f256 -out f256.enc && sync f256.enc")
        ratio "add-256m-$ref_cipher" "$ours" "$ref"
    done
fi

# ---- extracting it again (Blowfish CBC)
if want extract; then
    prep="rm -f b.bnk; c create b.bnk --cipher blowfish --mode cbc"
    eval "$prep"
    c add b.bnk f256
    mkdir -p out
    ossl -bf-cbc -K $key -iv $iv -in f256 -out f256.enc
    prep="rm -f out/f256"
    ours=$(best "c extract b.bnk 1 -o out")
    prep="rm -f f256.dec"
    ref=$(best "ossl -d -bf-cbc -K $key -iv $iv -in f256.enc -out f256.dec && sync f256.dec")
    ratio extract-256m-bf-cbc "$ours" "$ref"
    cmp -s out/f256 f256 || echo "extract-256m-bf-cbc: the extracted file differs" >&2
    rm -f out/f256 f256.dec f256.enc
fi

# ---- adding 4 KiB to a 1 GiB bank and to an empty one
if want add-4k; then
    rm -f big.bnk small.bnk
    c create big.bnk
    c add big.bnk f256 f256 f256 f256
    c create small.bnk
    prep=:
    ours=$(best "c add big.bnk f4k")
    ref=$(best "c add small.bnk f4k")
    ratio add-4k-to-1g "$ours" "$ref"
    rm -f big.bnk small.bnk
fi

# ---- adding 2000 small files one command each: every add is a whole transaction (open, lock,
# append, sync, journal, header write, sync), so this is what each header change costs. The
# reference appends the same small file to a file with one command that syncs it (dd), 2000
# times: one process and one small synced write per file, against which the engine's synced
# writes per add can be counted.
if want add-each; then
    mkdir -p each
    for i in $(seq 1 2000); do printf 'small file %d\n' "$i" >"each/f$i"; done
    each=$(for i in $(seq 1 2000); do printf 'c add e.bnk each/f%d;' "$i"; done)
    prep="rm -f e.bnk; c create e.bnk"
    ours=$(best "$each")
    refeach=$(for i in $(seq 1 2000); do
        printf 'dd if=each/f%d of=e.ref oflag=append conv=notrunc,fsync status=none;' "$i"
    done)
    prep="rm -f e.ref"
    ref=$(best "$refeach")
    ratio add-each-2000 "$ours" "$ref"
    awk -v o="$ours" -v r="$ref" \
        'BEGIN { printf "add-each-2000 %.2f ms per add, %.2f ms per synced append (%.2f appends)\n", o / 2, r / 2, o / r }'
    rm -rf each e.bnk e.ref
fi

# ---- re-indexing 512 MiB of which half is dead space. Two references: copying the live half
# (what a plain copy does), and that copy plus what re-indexing does after it: overwrite the
# dead bytes of the old file in place and sync both files. Both references copy through a
# user-space buffer of 1 MiB with dd, as the engine does; the noise comes from a prepared
# file held in the page cache, as the engine's comes from a buffer.
if want reindex; then
    head -c $((128 << 20)) f256 >f128
    c create half.bnk
    c add half.bnk f128 f128 f128 f128
    c rm half.bnk 1 3
    cp half.bnk r.bnk
    c reindex r.bnk
    live=$(stat -c %s r.bnk)
    dead=$(( $(stat -c %s half.bnk) - live ))
    head -c "$live" /dev/urandom >live.bin
    head -c "$dead" /dev/urandom >noise.bin
    head -c "$dead" /dev/urandom >dead.bin
    prep="cp half.bnk r.bnk && cat r.bnk >/dev/null"
    ours=$(best "c reindex r.bnk")
    prep="rm -f live.copy; cat live.bin >/dev/null"
    ref=$(best "cp live.bin live.copy && sync live.copy")
    ratio reindex-half-512m "$ours" "$ref"
    prep="rm -f live.copy; cat live.bin noise.bin dead.bin >/dev/null"
    ref=$(best "dd if=live.bin of=live.copy bs=1M status=none && sync live.copy &&
                dd if=noise.bin of=dead.bin bs=1M conv=notrunc status=none && sync dead.bin")
    ratio reindex-half-512m-wiped "$ours" "$ref"
    rm -f half.bnk r.bnk live.bin live.copy noise.bin dead.bin f128
fi

# ---- a new password for a bank holding 256 MiB, CBC: every byte decrypted under the old key
# and encrypted under the new, the new bank synced and the old one's bytes overwritten. The
# reference decrypts and encrypts the same data with two openssl runs and syncs the result.
if want passwd; then
    printf 'another bench password\n' >pw2
    for cipher in blowfish:bf-cbc des:des-cbc; do
        ours_cipher=${cipher%%:*}
        ref_cipher=${cipher##*:}
        rm -f p.bnk
        c create p.bnk --cipher "$ours_cipher" --mode cbc
        c add p.bnk f256
        prep="cp p.bnk r.bnk && cat r.bnk >/dev/null"
        ours=$(best "c passwd r.bnk --new-password-file pw2")
        k=$key
        k2=${key:16}${key:0:16}
        if [ "$ref_cipher" = des-cbc ]; then k=${key:0:16}; k2=${key:16:16}; fi
        ossl -"$ref_cipher" -K "$k" -iv $iv -in f256 -out f256.enc
        prep="rm -f f256.dec f256.new; cat f256.enc >/dev/null"
        ref=$(best "ossl -d -$ref_cipher -K $k -iv $iv -in f256.enc -out f256.dec &&
                    ossl -$ref_cipher -K $k2 -iv $iv -in f256.dec -out f256.new && sync f256.new")
        ratio "passwd-256m-$ref_cipher" "$ours" "$ref"
        "$cli" cat r.bnk 1 --password-file pw2 --quiet | cmp -s - f256 ||
            echo "passwd-256m-$ref_cipher: the re-encrypted file differs" >&2
        rm -f p.bnk r.bnk f256.enc f256.dec f256.new
    done
fi

# ---- verifying 512 MiB held in the page cache, against reading it
if want verify; then
    c create v.bnk
    c add v.bnk f256 f256
    cat v.bnk >/dev/null
    prep=:
    ours=$(best "c verify v.bnk")
    ref=$(best "cat v.bnk")
    ratio verify-512m "$ours" "$ref"
    awk -v n="$(stat -c %s v.bnk)" -v t="$ours" \
        'BEGIN { printf "verify-512m %.2f GB/s (%d bytes in %s s; goal 1 GB/s)\n", n / t / 1e9, n, t }'
    rm -f v.bnk f256
fi

# ---- listing 2000 files, against reading the bank file
if want ls; then
    mkdir -p many
    for i in $(seq 1 2000); do printf 'file %d\n' "$i" >"many/file-$i.txt"; done
    c create l.bnk
    c add l.bnk many/*
    cat l.bnk >/dev/null
    ours=$(best "c ls l.bnk")
    ref=$(best "cat l.bnk")
    ratio ls-2000 "$ours" "$ref"
    awk -v t="$ours" 'BEGIN { printf "ls-2000 %.1f ms (goal under 50 ms)\n", t * 1000 }'
fi

# ---- recovering a 1 GiB bank whose header is zeroed: every record found by scanning the bank,
# its data checked against its CRC and copied into a new bank, which is synced. The reference
# does the least any recovery into a new file must: reads the bank once (cat) and writes a copy
# of it (cp), synced. Both start with the bank in the page cache.
if want recover; then
    [ -f f256 ] || head -c $((256 << 20)) /dev/urandom >f256
    rm -f big.bnk
    c create big.bnk
    c add big.bnk f256 f256 f256 f256
    dd if=/dev/zero of=big.bnk bs=32936 count=1 conv=notrunc status=none
    prep="rm -f new.bnk; cat big.bnk >/dev/null"
    ours=$(best "c recover big.bnk -o new.bnk")
    prep="rm -f copy.bnk; cat big.bnk >/dev/null"
    ref=$(best "cat big.bnk >/dev/null && cp big.bnk copy.bnk && sync copy.bnk")
    ratio recover-1g-header-zeroed "$ours" "$ref"
    "$cli" cat new.bnk 4 --password-file pw --quiet | cmp -s - f256 ||
        echo "recover-1g-header-zeroed: the recovered file differs" >&2
    rm -f big.bnk new.bnk copy.bnk f256
fi
