"""One changing command at a time per project: an exclusive flock on a file
in the project directory, held until the process ends."""

import fcntl
import os

from .errors import AdminError

LOCK_FILE = "taskscope-admin.lock"


def hold(project_dir: str, command: str):
    """The open lock file (keep it referenced); AdminError when another
    command holds it."""
    f = open(os.path.join(project_dir, LOCK_FILE), "a")
    try:
        fcntl.flock(f.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        f.close()
        raise AdminError("another taskscope-admin command is running on %s; %s not started" % (project_dir, command))
    return f
