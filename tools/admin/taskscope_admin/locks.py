"""One changing command at a time per project, and one publish at a time:
an exclusive flock on a file in the project directory, held until the
process ends. The file is opened for reading only, so that the project's
user (cron) and root (an administrator) share it whoever made it."""

import fcntl
import os

from .errors import AdminError, Failure
from .ownership import adopt, run_as

LOCK_FILE = "taskscope-admin.lock"
PUBLISH_LOCK_FILE = "taskscope-publish.lock"


def hold(project_dir: str, command: str, name: str = LOCK_FILE):
    """The open lock file (keep it referenced); AdminError when another
    command holds it."""
    path = os.path.join(project_dir, name)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CREAT, 0o664)
    except PermissionError:
        raise Failure("cannot open the lock file %s (permission denied: %s)" % (path, run_as(project_dir)))
    adopt(project_dir, path)
    f = os.fdopen(fd, "r")
    try:
        fcntl.flock(f.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        f.close()
        what = "publish" if name == PUBLISH_LOCK_FILE else "taskscope-admin command"
        raise AdminError("another %s is running on %s; %s not started" % (what, project_dir, command))
    return f
