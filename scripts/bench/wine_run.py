#!/usr/bin/env python3
"""Runs one setup program on Wine, timing it and watching its memory, and splits its time by the
install log it writes. Not a test: it prints, it asserts nothing.

    wine_run.py LOG_FILE WINELOADER SETUP_EXE ARGS...

Needs the Wine environment of scripts/lib/wine-env.sh. LOG_FILE is the Linux path of the log the
setup is told to write (/LOG=...). Prints one line of seconds and KiB:
    EXIT_CODE TOTAL START FIRST PROGRAMS TEXTS TAIL END PEAK_KIB
TOTAL      process start to process exit
START      process start to the log's first line ("setup started")
FIRST      to the first "file written"
PROGRAMS   to the last file written under \\programs\\ (0 when none)
TEXTS      from there to the last file written under \\texts\\ (0 when none)
TAIL       last file written to the log's last line (the run's result)
END        the log's last line to process exit
PEAK_KIB   the largest VmHWM of the setup's processes, the one started and the copy it starts
           again (Wine processes are Linux processes), polled every 20 ms
"""
import datetime
import os
import subprocess
import sys
import time

POLL_SECONDS = 0.02


def setup_processes(root, setup_name):
    """root and every process whose command line names the setup: the copy the launcher starts
    again runs under Wine's own process, not below root."""
    found = {root}
    for entry in os.listdir('/proc'):
        if entry.isdigit() and names_setup(int(entry), setup_name):
            found.add(int(entry))
    return found


def high_water_kib(pid):
    try:
        with open('/proc/%d/status' % pid) as status:
            for line in status:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def names_setup(pid, setup_name):
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as cmdline:
            return setup_name.lower().encode() in cmdline.read().lower()
    except OSError:
        return False


def log_times(path):
    """(seconds since the epoch, text) of each stamped line; the stamps are local time."""
    lines = []
    with open(path, encoding='utf-8', errors='replace') as log:
        for line in log:
            try:
                stamp = datetime.datetime.strptime(line[:23], '%Y-%m-%d %H:%M:%S.%f')
            except ValueError:
                continue
            lines.append((time.mktime(stamp.timetuple()) + stamp.microsecond / 1e6, line[25:]))
    return lines


def main():
    log_path, loader, setup = sys.argv[1], sys.argv[2], sys.argv[3]
    setup_name = os.path.basename(setup)
    peak = 0
    start = time.time()
    process = subprocess.Popen([loader, setup] + sys.argv[4:], cwd=os.path.dirname(setup) or '.',
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    while process.poll() is None:
        for pid in setup_processes(process.pid, setup_name):
            peak = max(peak, high_water_kib(pid))
        time.sleep(POLL_SECONDS)
    end = time.time()

    lines = log_times(log_path)
    written = [(t, text) for t, text in lines if text.startswith('file written: ')]
    programs = [t for t, text in written if '\\programs\\' in text]
    texts = [t for t, text in written if '\\texts\\' in text]
    first_line = lines[0][0] if lines else end
    first_file = written[0][0] if written else first_line
    last_program = programs[-1] if programs else first_file
    last_file = written[-1][0] if written else first_file
    last_line = lines[-1][0] if lines else end
    print('%d %.3f %.3f %.3f %.3f %.3f %.3f %.3f %d' % (
        process.returncode, end - start, first_line - start, first_file - first_line,
        last_program - first_file if programs else 0, last_file - last_program if texts else 0,
        last_line - last_file, end - last_line, peak))


if __name__ == '__main__':
    main()
