#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The flash and a drive listing through the real kernel (the QEMU test's USB drive), against the
# same requests in a bare SG_IO loop in the same guest boot, interleaved over 15 rounds; and
# the system calls a block write costs beyond the loop's one ioctl. Prints each measure, the
# median of its per-round ratios, beside its goal; exits 1 when one is missed.
#
# Usage: bench/qemu-timing.sh [BUILD_DIR]   (default build-bench: a Release build made here)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
if [ "$build" = build-bench ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVELLAN_BUILD_TESTS=ON >/dev/null
    cmake --build "$build" -j "$(nproc)" >/dev/null
fi
command -v strace >/dev/null || echo "bench: no strace on this machine: the system calls are not counted" >&2
tests/qemu/run "$build" timing >/dev/null || {
    echo "bench: the QEMU test failed; its log: $build/qemu-cache/guest.log" >&2
    exit 1
}
python3 - "$build/qemu-cache/guest.log" <<'PY'
import re
import statistics
import sys

times = {}
syscalls = {}
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"timing (\d+) (\S+) elapsed-us (\d+) exit (\d+)$", line.strip())
    if m:
        round_, what, us, status = int(m[1]), m[2], int(m[3]), int(m[4])
        if status != 0:
            sys.exit(f"bench: round {round_}: {what} ended with status {status}")
        times.setdefault(what, {})[round_] = us
    m = re.match(r"syscalls (\S+) (\d+)$", line.strip())
    if m:
        syscalls[m[1]] = int(m[2])

def ratio(measure, floor):
    rounds = sorted(set(times.get(measure, {})) & set(times.get(floor, {})))
    if not rounds:
        sys.exit(f"bench: no rounds of {measure} in the guest's log")
    ratios = [times[measure][r] / times[floor][r] for r in rounds]
    quartiles = statistics.quantiles(ratios, n=4)
    return statistics.median(ratios), quartiles[0], quartiles[2]

missed = 0
rows = [("flash of 255 blocks through the kernel ÷ the bare SG_IO loop", "flash", "flash-loop", 1.2),
        ("list through the kernel ÷ the loop sending the scan's requests", "list", "list-loop", 1.3)]
print(f"{'measure':66} {'median':>7} {'IQR':>13} {'goal':>6}")
for name, measure, floor, goal in rows:
    median, low, high = ratio(measure, floor)
    held = median <= goal
    missed += not held
    print(f"{name:66} {median:7.2f} {low:6.2f}-{high:<6.2f} ≤ {goal:<4} {'' if held else 'MISSED'}")
if {"255", "1", "loop"} <= set(syscalls):
    # The loop makes one ioctl a block; what the program makes beyond that is the measure.
    per_block = (syscalls["255"] - syscalls["1"]) / 254
    beyond = per_block - 1
    held = beyond <= 3
    missed += not held
    print(f"{'system calls per block write beyond the loop ioctl':66} {beyond:7.2f} {'':13} ≤ 3    {'' if held else 'MISSED'}")
# Not goals: what of the flash is not its block writes.
median_ms = lambda what: statistics.median(times[what].values()) / 1000 if what in times else None
if all(median_ms(w) is not None for w in ("flash", "flash-loop", "start", "dry-run")):
    writes = median_ms("flash") - median_ms("dry-run")
    print(f"the flash's fixed part: the program's start {median_ms('start'):.0f} ms, every step up to "
          f"the first block write {median_ms('dry-run'):.0f} ms (start included); its block writes "
          f"about {writes:.0f} ms against the loop's {median_ms('flash-loop'):.0f} ms")
sys.exit(1 if missed else 0)
PY
