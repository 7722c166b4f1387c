#!/usr/bin/python3
"""Times a Qt Widgets program from its start to its first frame, or reads
its resident memory after it has idled for a while; offscreen.

  first_frame.py frame PROGRAM [ARG...]    prints the milliseconds from the
                                           start to the first frame
  first_frame.py rss SECONDS PROGRAM [ARG...]
                                           prints VmRSS in KiB after SECONDS

The first frame is the first backing-store flush that Qt's widget painting
log reports (category qt.widgets.painting): the same moment for every
Qt Widgets program. The program is then ended (terminate, kill after 5 s).
Every wait has a bound (60 s for the first frame).
"""
import os
import select
import signal
import subprocess
import sys
import time


def start(argv, log_painting):
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "offscreen"
    if log_painting:
        env["QT_LOGGING_RULES"] = "qt.widgets.painting=true"
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE if log_painting else subprocess.DEVNULL, env=env)


def end(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def frame(argv):
    begin = time.monotonic()
    process = start(argv, True)
    seen = b""
    try:
        deadline = begin + 60
        while b"Flushing" not in seen:
            left = deadline - time.monotonic()
            if left <= 0 or process.poll() is not None:
                sys.exit("no first frame from %s (exit %s): %s" % (argv[0], process.poll(), seen[-400:]))
            ready, _, _ = select.select([process.stderr], [], [], left)
            if ready:
                chunk = os.read(process.stderr.fileno(), 65536)
                if not chunk:
                    continue
                seen = seen[-200:] + chunk
        print("%.1f" % ((time.monotonic() - begin) * 1000))
    finally:
        end(process)


def rss(seconds, argv):
    process = start(argv, False)
    try:
        time.sleep(seconds)
        if process.poll() is not None:
            sys.exit("%s ended early (exit %s)" % (argv[0], process.returncode))
        with open("/proc/%d/status" % process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    print(line.split()[1])
                    return
        sys.exit("no VmRSS for %s" % argv[0])
    finally:
        end(process)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "frame":
        frame(sys.argv[2:])
    elif len(sys.argv) >= 4 and sys.argv[1] == "rss":
        rss(float(sys.argv[2]), sys.argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
