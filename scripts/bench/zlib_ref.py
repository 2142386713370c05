#!/usr/bin/env python3
"""The zlib reference: each file of CORPUS, subfolders included, in 5 MiB chunks, each chunk one
zlib stream at level 9, as the zlib package holds them. Compresses them in memory (timed apart),
then inflates every chunk and writes the files to OUT in their subfolders. Prints: bytes,
compressed bytes, compress seconds, inflate+write seconds.

    zlib_ref.py CORPUS OUT
"""
import os
import sys
import time
import zlib

CHUNK = 5 * 1024 * 1024


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    names = sorted(os.path.relpath(os.path.join(folder, name), corpus)
                   for folder, _, files in os.walk(corpus) for name in files)
    blocks = []  # (name, [compressed chunks])
    raw = packed = 0
    t0 = time.perf_counter()
    for name in names:
        with open(os.path.join(corpus, name), "rb") as f:
            data = f.read()
        raw += len(data)
        chunks = [zlib.compress(data[i:i + CHUNK], 9) for i in range(0, len(data), CHUNK)]
        packed += sum(len(c) for c in chunks)
        blocks.append((name, chunks))
    t1 = time.perf_counter()
    for name, chunks in blocks:
        os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
        with open(os.path.join(out, name), "wb") as f:
            for c in chunks:
                f.write(zlib.decompress(c))
    t2 = time.perf_counter()
    print(raw, packed, "%.3f" % (t1 - t0), "%.3f" % (t2 - t1))


if __name__ == "__main__":
    main()
