#!/usr/bin/env python3
"""Builds the bench corpus: about 3/4 program files and 1/4 small text files in their subfolders.

    corpus.py OUT_DIR SIZE_MB PROGRAMS_DIR TEXTS_DIR

OUT_DIR/programs gets the files of PROGRAMS_DIR (not its subfolders) in name order until 3/4 of
SIZE_MB is reached; OUT_DIR/texts the files under TEXTS_DIR smaller than 200 KB, in path order,
keeping their subfolders, until the rest is reached. Every run takes the same set. Windows names
are case-insensitive, so a path that equals one already taken but for case is skipped, as are
empty files and names Windows cannot hold. Prints "FILES BYTES PROGRAM_FILES PROGRAM_BYTES".
"""
import os
import re
import shutil
import sys

SMALL_FILE_LIMIT = 200 * 1024
# Names no Windows folder can hold: device names, and characters the file system refuses.
UNFIT_NAME = re.compile(r'^(con|prn|aux|nul|com\d|lpt\d)(\..*)?$|[<>:"|?*\\]|[^ -~]|[. ]$',
                        re.IGNORECASE)


def fits_windows(relative):
    return not any(UNFIT_NAME.search(part) for part in relative.split('/'))


def main():
    out, size_mb, programs, texts = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    limit = size_mb * 1000000
    program_limit = limit * 3 // 4
    taken = set()
    files = total = 0

    def take(source, relative):
        nonlocal files, total
        folded = relative.lower()
        if folded in taken or not fits_windows(relative):
            return
        taken.add(folded)
        target = os.path.join(out, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
        files += 1
        total += os.path.getsize(source)

    for name in sorted(os.listdir(programs)):
        if total >= program_limit:
            break
        path = os.path.join(programs, name)
        if os.path.isfile(path) and not os.path.islink(path) and os.path.getsize(path) > 0:
            take(path, 'programs/' + name)
    program_files, program_bytes = files, total

    small = []
    for folder, subfolders, names in os.walk(texts):
        subfolders.sort()
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if 0 < os.path.getsize(path) < SMALL_FILE_LIMIT:
                small.append(os.path.relpath(path, texts))
    for relative in sorted(small):
        if total >= limit:
            break
        take(os.path.join(texts, relative), 'texts/' + relative)

    print(files, total, program_files, program_bytes)


if __name__ == '__main__':
    main()
