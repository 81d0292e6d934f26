# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints bench/compare.sh's measures beside their goals; exits 1 when one misses.
Arguments: the rounds' times, the window's map times, Google Benchmark's JSON of the handoff."""
import collections
import json
import statistics
import sys

MIB_64, MIB_1024 = 64, 1024


def read_rounds(path):
    """round -> name -> (nanoseconds, peak KiB, processor nanoseconds)"""
    rounds = collections.defaultdict(dict)
    with open(path) as f:
        for line in f:
            fields = line.split("\t")
            numbers = [int(field) for field in fields[2:]] + [0, 0]
            rounds[fields[0]][fields[1]] = tuple(numbers[:3])
    return list(rounds.values())


WALL, PROCESSOR = 0, 2


def median_ratio(rounds, top, bottom, measure=WALL):
    return statistics.median(r[top][measure] / r[bottom][measure] for r in rounds)


def main():
    rounds = read_rounds(sys.argv[1])
    maps = read_rounds(sys.argv[2])
    handoff = json.load(open(sys.argv[3]))["benchmarks"]
    rows = []  # (measure, value, goal text, holds)

    def at_most(name, value, goal):
        # A third decimal where two would hide the verdict.
        shown = "%.2f" % value if (round(value, 2) <= goal) == (value <= goal) else "%.3f" % value
        rows.append((name, shown, "<= %.2f" % goal, value <= goal))

    at_most("largest CVT / sum -r", median_ratio(rounds, "info-cvt", "sum-cvt"), 0.70)
    # Up to eight reading threads against one cat; beside it what that costs the processors, and
    # the same on one processor.
    searches = [("late", "64 MiB late-marker updater / cat", 1.0)] + [
        (kind, "64 MiB %s, marker at the end / cat" % kind, 1.5)
        for kind in ("allB", "B2222", "nearmiss", "random")]
    for kind, name, goal in searches:
        at_most(name, median_ratio(rounds, "info-" + kind, "cat-" + kind), goal)
        rows.append(("  (processor time / cat's)", "%.2f" % median_ratio(
            rounds, "info-" + kind, "cat-" + kind, PROCESSOR), "", True))
        at_most("  on one processor / cat on it",
                median_ratio(rounds, "info-%s-1cpu" % kind, "cat-%s-1cpu" % kind), 1.6)
    at_most("empty run / cat of a missing file",
            median_ratio(rounds, "info-missing", "cat-missing"), 1.1)

    def per_mib(r, name, low, high):
        return (r[name % high][0] - r[name % low][0]) / (high - low)

    at_most("load growth per MiB (64 MiB to 1 GiB) / cat's",
            statistics.median(per_mib(r, "info-sparse%d", MIB_64, MIB_1024)
                              / per_mib(r, "cat-sparse%d", MIB_64, MIB_1024) for r in rounds), 1.3)
    # Linear at most: the growth per MiB from 256 MiB to 1 GiB no steeper than from 64 to 256.
    at_most("load growth per MiB, 256 MiB-1 GiB / 64-256 MiB",
            statistics.median(per_mib(r, "info-sparse%d", 256, MIB_1024)
                              / per_mib(r, "info-sparse%d", MIB_64, 256) for r in rounds), 1.3)
    memory = statistics.median(r["info-sparse1024"][1] - r["info-sparse64"][1] for r in rounds)
    rows.append(("peak memory, 1 GiB load - 64 MiB load", "%d KiB" % memory, "<= 1024 KiB",
                 memory <= 1024))

    def times(name):
        return [b["real_time"] for b in handoff
                if b.get("run_name") == name and b.get("run_type") == "iteration"]
    handoffs, floors = times("PendingRequest/real_time"), times("ConditionVariableRoundTrip/real_time")
    if handoffs and floors:
        at_most("pending request's handoff / condition-variable round trip",
                statistics.median(handoffs) / statistics.median(floors), 2.0)
        rows.append(("  (handoff, round trip)", "%.1f us, %.1f us" % (
            statistics.median(handoffs) / 1000, statistics.median(floors) / 1000), "", True))
    else:
        rows.append(("pending request's handoff", "not measured", "<= 2.00", False))

    at_most("window mapped with its icon / Qt floor mapped (Tahoma 8, same texts)",
            median_ratio(maps, "window", "floor"), 1.15)
    rows.append(("  (the window mapped, before its icon / Qt floor)",
                 "%.2f" % median_ratio(maps, "window-map", "floor"), "", True))
    rows.append(("  (window with icon, window mapped, floor: medians)", "%.1f, %.1f, %.1f ms" % tuple(
        statistics.median(r[name][0] for r in maps) / 1e6
        for name in ("window", "window-map", "floor")), "", True))

    width = max(len(r[0]) for r in rows)
    print("%-*s  %20s  %-14s" % (width, "Measure", "Measured", "Goal"))
    for name, value, goal, holds in rows:
        verdict = "" if not goal else ("holds" if holds else "MISSED")
        print("%-*s  %20s  %-14s %s" % (width, name, value, goal, verdict))
    sys.exit(0 if all(r[3] for r in rows) else 1)


main()
