#!/usr/bin/python3
"""Times one whole process from outside, on a nanosecond clock.

  whole_run.py [-o FILE] [--timeout SECONDS] -- COMMAND [ARG...]

Starts COMMAND through /usr/bin/time (its standard streams are this
program's), waits for it and writes one line, "wall_seconds peak_rss_kib
cpu_seconds", to FILE (default: standard error), appended:
  wall_seconds  from just before the start to just after the reaping, on
                the monotonic clock in nanoseconds (not the 10 ms steps of
                /usr/bin/time's %e); /usr/bin/time's own start, under a
                millisecond, is in it, alike for every command timed;
  peak_rss_kib  /usr/bin/time's %M: the largest resident set of the command
                and of the processes it waited for (measured there, not
                here: a child of this interpreter starts out with the
                interpreter's resident set as its peak);
  cpu_seconds   their user + system time (the kernel's accounting, finer
                than /usr/bin/time's %U and %S).
Exits with the command's status (128 + N for a signal). A command still
running after --timeout seconds (default 3600) is ended with its process
group (SIGTERM, SIGKILL 5 s later); the line is not written and the exit
status is 124.
"""
import os
import signal
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    out = None
    timeout = 3600.0
    while args and args[0] != "--":
        if args[0] == "-o" and len(args) >= 2:
            out = args[1]
            args = args[2:]
        elif args[0] == "--timeout" and len(args) >= 2:
            timeout = float(args[1])
            args = args[2:]
        else:
            sys.exit(__doc__)
    if not args or args[0] != "--" or len(args) < 2:
        sys.exit(__doc__)
    argv = args[1:]
    # The bound: an alarm interrupts the blocking wait (which returns at the
    # child's exit, with no polling step).
    def too_long(signum, frame):
        raise TimeoutError

    signal.signal(signal.SIGALRM, too_long)
    peak_file = "%s/whole_run.%d.peak" % (os.environ.get("TMPDIR", "/tmp"), os.getpid())
    begin = time.perf_counter_ns()
    try:
        process = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", peak_file] + argv, process_group=0)
    except OSError as error:
        sys.exit("whole_run.py: cannot start %s: %s" % (argv[0], error))
    signal.setitimer(signal.ITIMER_REAL, timeout)
    try:
        _, status, usage = os.wait4(process.pid, 0)
    except TimeoutError:
        end_group(process.pid)
        try:
            os.unlink(peak_file)
        except OSError:
            pass
        print("whole_run.py: %s still ran after %g s: ended" % (argv[0], timeout), file=sys.stderr)
        sys.exit(124)
    signal.setitimer(signal.ITIMER_REAL, 0)
    wall = (time.perf_counter_ns() - begin) / 1e9
    try:
        with open(peak_file) as f:
            peak = int(f.read().split()[-1])
        os.unlink(peak_file)
    except (OSError, ValueError, IndexError):
        sys.exit("whole_run.py: no peak memory from /usr/bin/time for %s" % argv[0])
    line = "%.6f %d %.6f\n" % (wall, peak, usage.ru_utime + usage.ru_stime)
    if out:
        with open(out, "a") as f:
            f.write(line)
    else:
        sys.stderr.write(line)
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


def end_group(pgid):
    try:
        os.killpg(pgid, signal.SIGTERM)
    except ProcessLookupError:
        return
    for _ in range(500):
        try:
            pid, _, _ = os.wait4(pgid, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == pgid:
            return
        time.sleep(0.01)
    try:
        os.killpg(pgid, signal.SIGKILL)
        os.wait4(pgid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


if __name__ == "__main__":
    main()
