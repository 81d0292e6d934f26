#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times Morvellan's commands and window against floors measured in the same run, and prints each
# measure beside its goal; exits 1 when one misses. Whole processes run in interleaved rounds and
# each measure is the median of the per-round ratios, so a busy spell of the shared machine
# weighs on both sides of a ratio alike. The files are generated here, and each is dropped from
# the page cache and read back before its rounds, so that both sides meet it alike.
#
# Usage: bench/compare.sh [ROUNDS]   (default 31)
# Makes a Release build in build-bench/ and the helpers in build-bench/helpers/.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-31}

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The builds' output is shown only when one fails.
{
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMORVELLAN_BUILD_TESTS=OFF &&
        cmake --build build-bench --target morvellan morvellan-cli wnaspi32_emulator -j 8 &&
        cmake -S bench -B build-bench/helpers -DCMAKE_BUILD_TYPE=Release &&
        cmake --build build-bench/helpers -j 8
} >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
cli=$PWD/build-bench/cli/morvellan-cli
window=$PWD/build-bench/app/morvellan
emulator=$PWD/build-bench/aspi/emulator
helpers=$PWD/build-bench/helpers

python3 bench/make_files.py "$work" >"$work/offsets"
# Written back before anything is timed: the write-back of 1.4 GB would run beside the first
# rounds and weigh on the threads of a search more than on one copy; and only written pages can
# be dropped from the cache.
sync
# Every file must load, with the marker found where it was placed, or the times mean nothing.
while read -r name offset; do
    report=$("$cli" info --json "$work/$name") || { echo "$name does not load." >&2; exit 1; }
    found=$(grep -o '"markerOffset":[0-9]*' <<<"$report" | cut -d: -f2)
    [ "$found" = "$offset" ] || { echo "$name: marker found at $found, not $offset." >&2; exit 1; }
done <"$work/offsets"
"$cli" info "$work/largest.cvt" >/dev/null || { echo "largest.cvt does not load." >&2; exit 1; }

# One emulated drive whose requests pend, for the handoff.
printf '{"adapters":[{"devices":[{"target":0,"lun":0,"pendingMs":0}]}]}\n' >"$work/one.json"
# Each group of commands runs in rounds of its own, so that a ratio's two sides follow each other
# and a large file's copy does not stand between them.
tab=$'\t'
# The files a group reads are dropped from the page cache and read back first: as the generator
# left them, partly evicted or not, cat's time moved by half from one run to the next.
recache() {  # files
    local file
    for file; do
        dd if="$file" iflag=nocache count=0 status=none
        cat "$file" >/dev/null
    done
}
# The one processor that the one-processor rounds share: the last this script may run on.
cpu=$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')
group() {  # name: the commands follow on standard input, one a line
    "$helpers/morvellan-bench-rounds" "$rounds" /dev/stdin >>"$work/rounds.tsv" ||
        { echo "The $1 rounds failed." >&2; exit 1; }
}
info() {  # name file [cpu=N]
    echo "info-$1${tab}${3:+$3$tab}$cli${tab}info${tab}$2"
}
: >"$work/rounds.tsv"
recache "$work/largest.cvt"
group cvt <<EOF
$(info cvt "$work/largest.cvt")
sum-cvt${tab}sum${tab}-r${tab}$work/largest.cvt
EOF
# The 64 MiB files by up to eight reading threads against one cat, then both on one processor.
for f in late allB B2222 nearmiss random; do
    recache "$work/$f.exe"
    group "$f" <<EOF
$(info "$f" "$work/$f.exe")
cat-$f${tab}cat${tab}$work/$f.exe
$(info "$f-1cpu" "$work/$f.exe" "cpu=$cpu")
cat-$f-1cpu${tab}cpu=$cpu${tab}cat${tab}$work/$f.exe
EOF
done
recache "$work"/sparse*.exe
group growth <<EOF
$(for mib in 64 256 1024; do
    info "sparse$mib" "$work/sparse$mib.exe"
    echo "cat-sparse$mib${tab}cat${tab}$work/sparse$mib.exe"
done)
EOF
group "empty run" <<EOF
$(info missing "$work/missing.exe")
cat-missing${tab}cat${tab}$work/missing.exe
EOF

# The pending request's handoff against a bare condition-variable round trip, interleaved.
MORVELLAN_EMULATOR=$work/one.json LD_LIBRARY_PATH=$emulator "$helpers/morvellan-bench-handoff" \
    --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.05 --benchmark_format=json >"$work/handoff.json" 2>/dev/null

# The window under a display of its own, until it is mapped with its icon for the window manager,
# against the Qt floor mapped; the warning box would be mapped first, so it is not shown.
display=
for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY=$display LD_LIBRARY_PATH=$emulator MORVELLAN_EMULATOR='' XDG_RUNTIME_DIR=$work \
    "$helpers/morvellan-bench-mapwait" "$rounds" --icon window "$window" /noInitialWarningMessage \
    -- floor "$helpers/morvellan-bench-qtfloor" \
    >"$work/map.tsv" 2>"$work/map.log" || { cat "$work/map.log" >&2; exit 1; }

echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds; median of per-round ratios."
python3 bench/report.py "$work/rounds.tsv" "$work/map.tsv" "$work/handoff.json"
