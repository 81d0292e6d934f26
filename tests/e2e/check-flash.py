# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks what reached the emulated drive in a whole flash of a 64-block .cvt: the readiness test
and the two probes, then every block written once, in order, back to back, each accepted and
carrying its own bytes; and the drive's flashed image equal to the file's.

Usage: check-flash.py FIRMWARE.cvt FLASHED.bin TRANSCRIPT.jsonl
"""
import json
import sys
import zlib

firmware, flashed, transcript = sys.argv[1:]
data = open(firmware, "rb").read()
image, stored = data[36:-4], data[-4:]
blocks = len(image) // 16384
assert blocks == 64, blocks
requests = [json.loads(line) for line in open(transcript)]
writes = [i for i, r in enumerate(requests) if r.get("cdb", "").startswith("fa")]
assert len(writes) == blocks, "%d block writes instead of %d" % (len(writes), blocks)
first = writes[0]
assert writes == list(range(first, first + blocks)), "other requests came between the blocks"
expected = ["000000000000", "fdf142454e51000000000000", "5a002a00000000001e000000"]
assert [r["cdb"] for r in requests[first - 3:first]] == expected, requests[first - 3:first]
# The CDB carries each 16-bit half of the checksum low byte first, the upper half first.
checksum = stored[1:2] + stored[0:1] + stored[3:4] + stored[2:3]
for b in range(blocks):
    request = requests[first + b]
    cdb = "fa" + checksum.hex() + "%02x01" % b + checksum.hex() + "%02x" % blocks
    assert request["cdb"] == cdb, (b, request)
    assert request["flags"] == 0x50 and request["buflen"] == 16384, (b, request)
    assert request["crc32"] == zlib.crc32(image[b * 16384:(b + 1) * 16384]), (b, request)
    assert request["status"] == 1, (b, request)
assert open(flashed, "rb").read() == image, "the drive's flashed image differs from the file's"
