"""The project's running daemons, as far as taskscope-admin deals with
them: its own validator and assimilator (found by bin/start's pid files and
the processes' command lines, never another application's), and the
feeder, told to read the versions again."""

import os
import signal
import time

from .ownership import adopt
from .project import Project
from .templates import DAEMONS


def running_daemons(project: Project):
    """(pid, pid file) of each running daemon install added."""
    pid_dir = project.path("pid_" + project.host)
    found = []
    for name in sorted(os.listdir(pid_dir)) if os.path.isdir(pid_dir) else []:
        try:
            with open(os.path.join(pid_dir, name)) as f:
                pid = int(f.read().strip())
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except (OSError, ValueError):
            continue
        if argv and any(os.path.basename(argv[0]) == d.program for d in DAEMONS) \
                and "--app" in argv and argv[argv.index("--app") + 1:][:1] == ["taskscope"]:
            found.append((pid, os.path.join(pid_dir, name)))
    return found


def stop_daemons(project: Project, timeout: float = 20):
    """bin/stop's signal to each of them; returns once they are gone (their
    lock files free), or after the timeout."""
    stopping = running_daemons(project)
    for pid, pid_file in stopping:
        try:
            os.kill(pid, signal.SIGHUP)
        except ProcessLookupError:
            pass
        try:
            os.unlink(pid_file)
        except OSError:
            pass
    deadline = time.monotonic() + timeout
    for pid, _ in stopping:
        while _alive(pid) and time.monotonic() < deadline:
            time.sleep(0.1)
    return stopping


def _alive(pid: int) -> bool:
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][:1] != "Z"
    except (OSError, IndexError):
        return False


def touch_reread(project: Project, out=None, timeout: float = 60, poll: float = 0.2):
    """The feeder keeps the versions in shared memory; this file makes it
    read them again. While it re-reads, a scheduler request finds no
    version at all and the host is told to come back in a day, so a running
    project's install returns only once the feeder has removed the file."""
    trigger = project.path("reread_db")
    open(trigger, "a").close()
    adopt(project.dir, trigger)
    if not project.running():
        return
    deadline = time.monotonic() + timeout
    while os.path.exists(trigger):
        if time.monotonic() > deadline:
            if out:
                out.write("the feeder has not re-read the versions yet (is it running?)\n")
            return
        time.sleep(poll)
