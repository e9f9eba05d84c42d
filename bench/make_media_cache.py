#!/usr/bin/env python3
"""Writes a folder of Chromium simple-cache entries for the media benchmarks: plain entries (a 200
and its body in the `_0` file) and media entries (a 206 spanning the whole body, its bytes in the
`_s` file beside it as records of 32 KiB, the last tenth of the body first, as after a seek).

Usage: make_media_cache.py DIR --plain N [--media N] [--media-bytes B] [--gap]

--gap leaves one record out of each media entry, so that none is whole.
"""
import argparse
import os
import struct
import zlib

ENTRY_MAGIC = 0xFCFB6D1BA7725C30
END_MAGIC = 0xF4FA6F45970D41D8
RANGE_MAGIC = 0xEB97BF016553676B
RECORD = 32 * 1024


def key_of(url):
    return f"1/0/_dk_http://127.0.0.1 http://127.0.0.1 {url}".encode()


def entry_file(url, head_lines, body=b""):
    key = key_of(url)
    block = b"\0".join(line.encode() for line in head_lines) + b"\0\0"
    info = struct.pack("<II16xI", 0, 0, len(block)) + block
    end = struct.pack("<QIIII", END_MAGIC, 0, 0, 0, 0)
    return (struct.pack("<QIIQ", ENTRY_MAGIC, 5, len(key), 0) + key + body + end + info +
            struct.pack("<QIIII", END_MAGIC, 0, 0, len(info), 0))


def ranges_file(url, total, gap):
    key = key_of(url)
    yield struct.pack("<QIIQ", ENTRY_MAGIC, 9, len(key), 0) + key
    offsets = list(range(0, total, RECORD))
    tenth = len(offsets) // 10
    offsets = offsets[-tenth:] + offsets[:-tenth] if tenth else offsets
    if gap:
        offsets.pop(len(offsets) // 2)
    for offset in offsets:
        data = os.urandom(min(RECORD, total - offset))
        yield struct.pack("<QqqII", RANGE_MAGIC, offset, len(data), zlib.crc32(data), 0) + data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--plain", type=int, required=True)
    parser.add_argument("--media", type=int, default=0)
    parser.add_argument("--media-bytes", type=int, default=3 * 1024 * 1024 + 123)
    parser.add_argument("--gap", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    number = 0
    for i in range(args.plain):
        body = os.urandom(2000 + i % 3000)
        url = f"http://127.0.0.1/img/{i}.jpg"
        head = ["HTTP/1.1 200 OK", "Content-Type: image/jpeg", f"Content-Length: {len(body)}"]
        with open(os.path.join(args.folder, f"{number:016x}_0"), "wb") as out:
            out.write(entry_file(url, head, body))
        number += 1
    for i in range(args.media):
        url = f"http://127.0.0.1/media/{i}.webm"
        total = args.media_bytes
        head = ["HTTP/1.1 206 Partial Content", "Content-Type: video/webm",
                f"Content-Range: bytes 0-{total - 1}/{total}", f"Content-Length: {total}"]
        with open(os.path.join(args.folder, f"{number:016x}_0"), "wb") as out:
            out.write(entry_file(url, head))
        with open(os.path.join(args.folder, f"{number:016x}_s"), "wb") as out:
            for piece in ranges_file(url, total, args.gap):
                out.write(piece)
        number += 1


if __name__ == "__main__":
    main()
