#!/usr/bin/env python3
"""Writes a block-file cache folder as the pieces chromium_blockfile_fuzz reads: for each file, its
runs of non-zero bytes (short zero gaps kept inside a run), each as a file number, an offset, a
length and the bytes. The index's hash table is first made small (its entries put again into the
buckets of a 64-bucket table, chained through their records), so that each run of the fuzzer is
quick.

Usage: chromium_blockfile_seed.py CACHE_DIR OUT_FILE
"""
import struct
import sys

NAMES = ["index", "data_0", "data_1", "data_2", "data_3", "f_000001", "f_000002"]
GAP = 32
HEADER = 368
BUCKETS = 64

files = {}
for name in NAMES:
    try:
        with open(f"{sys.argv[1]}/{name}", "rb") as file:
            files[name] = bytearray(file.read())
    except FileNotFoundError:
        pass


def record_at(address):
    assert (address >> 16) & 0xFF == 1 and (address >> 28) & 7 == 2
    return 8192 + (address & 0xFFFF) * 256


index, blocks = files["index"], files["data_1"]
(length,) = struct.unpack_from("<I", index, 28)
chains = {}
for bucket in range(length):
    (address,) = struct.unpack_from("<I", index, HEADER + 4 * bucket)
    while address:
        at = record_at(address)
        hash_, following = struct.unpack_from("<II", blocks, at)
        chains.setdefault(hash_ % BUCKETS, []).append(address)
        address = following
table = [0] * BUCKETS
for bucket, addresses in chains.items():
    table[bucket] = addresses[0]
    for address, following in zip(addresses, addresses[1:] + [0]):
        struct.pack_into("<I", blocks, record_at(address) + 4, following)
files["index"] = index[:HEADER] + struct.pack(f"<{BUCKETS}I", *table)
struct.pack_into("<I", files["index"], 28, BUCKETS)

out = bytearray()
for number, name in enumerate(NAMES):
    data = files.get(name)
    if data is None:
        continue
    runs = []
    at = 0
    while at < len(data):
        if data[at] == 0:
            at += 1
            continue
        start = end = at
        while at < len(data) and at - end < GAP:
            if data[at] != 0:
                end = at + 1
            at += 1
        runs.append((start, end))
    # The file's full length: its last byte, zero or not.
    if not runs or runs[-1][1] != len(data):
        runs.append((len(data) - 1, len(data)))
    for start, end in runs:
        for piece in range(start, end, 0xFFFF):
            chunk = data[piece:min(end, piece + 0xFFFF)]
            out += struct.pack("<BIH", number, piece, len(chunk)) + chunk
with open(sys.argv[2], "wb") as file:
    file.write(out)
