"""Processes as /proc shows them: the tree of a window and its CPU time, and ending the ones a run
started by their pid."""
import os
import signal
import time

TICK = os.sysconf("SC_CLK_TCK")


def _stat(pid):
    """(state, parent pid, CPU seconds) of a process, None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    # the command name in parentheses may hold spaces and ")"
    fields = stat[stat.rindex(")") + 2:].split()
    return fields[0], int(fields[1]), (int(fields[11]) + int(fields[12])) / TICK


def processes():
    """pid -> (parent pid, CPU seconds) of every process readable in /proc."""
    out = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _stat(name)
            if stat is not None:
                out[int(name)] = stat[1:]
    return out


def children(pid):
    return [child for child, (parent, _) in processes().items() if parent == pid]


def running(pid):
    stat = _stat(pid)
    # a zombie has ended; only its parent's wait is missing
    return stat is not None and stat[0] != "Z"


def pids_of(image):
    """Processes whose image is the file now at `image` (a replaced one reads "… (deleted)")."""
    pids = []
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{name}/exe") == image:
                pids.append(int(name))
        except OSError:
            pass
    return pids


def end(pids, timeout=10):
    """Ends the processes: SIGTERM, then SIGKILL for any still running after `timeout` seconds."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.time() + timeout
        while any(running(pid) for pid in pids):
            if time.time() > deadline:
                break
            time.sleep(0.05)
        else:
            return
