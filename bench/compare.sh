#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `morvellan-cli info` against tools that read the same bytes, as whole processes side by
# side in one hyperfine run, on files generated here:
#   a CVT holding a 4,177,920-byte image (the largest that can be flashed)  vs  sum -r FILE
#   a 64 MiB updater whose only marker lies 1 MiB before its end             vs  cat FILE >/dev/null
# Usage: bench/compare.sh [MORVELLAN_CLI]
# Without an argument it makes a Release build in build-bench/ and times that.
# Exits 1 when a ratio misses its target (1.0 and 2.0).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v hyperfine >/dev/null; then
    echo "hyperfine is missing: run scripts/install-deps test" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cli=${1:-}
if [ -z "$cli" ]; then
    # The build's output is shown only when it fails.
    { cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMORVELLAN_BUILD_GUI=OFF \
        -DMORVELLAN_BUILD_TESTS=OFF && cmake --build build-bench --target morvellan-cli -j 4; } \
        >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
    cli=build-bench/cli/morvellan-cli
fi
cli=$(realpath "$cli")

block=16384
hex_bytes() {  # "c0dd61" -> the bytes c0 dd 61
    local hex=$1 escaped=
    while [ -n "$hex" ]; do
        escaped+="\\x${hex:0:2}"
        hex=${hex:2}
    done
    printf '%b' "$escaped"
}
little_endian32() {
    hex_bytes "$(printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
        $((($1 >> 16) & 255)) $(($1 >> 24)))"
}
header() {  # model text padded to 24 bytes, version, 8 bytes the loader does not look at
    printf '%-24s%s' "$1" "$2" | head -c 28
    head -c 8 /dev/zero
}
# Writes the image checksum into its field: the tool under test computes it for a file that
# stores zero, and the file must then load, so a wrong sum cannot go unnoticed.
store_checksum() {  # file offset-of-field
    local report sum
    report=$("$cli" info --json "$1" || true)  # not loaded yet: the stored checksum is wrong
    sum=$(grep -o '"computedChecksum":"[0-9a-f]\{8\}"' <<<"$report" | cut -d'"' -f4)
    hex_bytes "$sum" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
    "$cli" info "$1" >/dev/null || { echo "Generated $1 does not load." >&2; exit 1; }
}

cvt=$work/largest.cvt
cvt_image=$((255 * block))
{
    header "BENCH LARGEST CVT" "B255"
    head -c "$cvt_image" /dev/urandom
    head -c 4 /dev/zero  # the checksum, filled in below
} >"$cvt"
store_checksum "$cvt" $((36 + cvt_image))

exe=$work/updater.exe
exe_size=$((64 * 1024 * 1024))
marker_at=$((exe_size - 1024 * 1024))
exe_image=$((63 * block))
{
    head -c "$marker_at" /dev/urandom
    printf 'BENQ2\0\0\0'
    header "BENCH UPDATER" "U063"
    head -c 16 /dev/zero  # 12 bytes not read, then the checksum
    little_endian32 "$exe_image"
    head -c "$exe_image" /dev/urandom
} >"$exe"
written=$(stat -c %s "$exe")
head -c $((exe_size - written)) /dev/zero >>"$exe"
store_checksum "$exe" $((marker_at + 8 + 48))
# Random bytes could hold a marker of their own; the one we placed must be the one found.
found=$("$cli" info --json "$exe" | grep -o '"markerOffset":[0-9]*' | cut -d: -f2)
if [ "$found" != $((marker_at + 8)) ]; then
    echo "The marker was found at $found, not $((marker_at + 8))." >&2
    exit 1
fi

hyperfine -N --warmup 5 --min-runs 40 --export-csv "$work/times.csv" \
    -n "morvellan-cli info (cvt)" "$cli info $cvt" \
    -n "sum -r (cvt)" "sum -r $cvt" \
    -n "morvellan-cli info (updater)" "$cli info $exe" \
    -n "cat (updater)" "cat $exe"

# The CSV holds one line per command, in the order above; column 2 is the mean in seconds.
awk -F, 'NR > 1 { mean[NR - 1] = $2 }
    END {
        cvt = mean[1] / mean[2]; exe = mean[3] / mean[4]
        printf "cvt:     morvellan-cli info / sum -r = %.2f (target <= 1.0)\n", cvt
        printf "updater: morvellan-cli info / cat    = %.2f (target <= 2.0)\n", exe
        exit (cvt <= 1.0 && exe <= 2.0) ? 0 : 1
    }' "$work/times.csv"
