"""uninstall: the daemons and periodic jobs install added leave config.xml
(and the running daemons stop), the versions are deprecated; the report
database, the uploaded files and the application's history stay."""

import os
import signal

from . import config_edit
from .changes import Changes
from .install import touch_reread
from .project import Project
from .templates import DAEMONS


def running_daemons(project: Project):
    """Pids of the running daemons install added, from bin/start's pid files."""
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
        if any(os.path.basename(argv[0]) == d.split()[0] and "taskscope" in argv for d in DAEMONS):
            found.append((pid, os.path.join(pid_dir, name)))
    return found


def run(project: Project, args, db, out) -> int:
    changes = Changes(project.dir, args.dry_run, out)
    changes.write(project.path("config.xml"), config_edit.remove_ours(project.config_text))
    changes.apply()
    stopping = running_daemons(project)
    if args.dry_run:
        for pid, _ in stopping:
            out.write("stop: pid %d\n" % pid)
        out.write("database: deprecate every taskscope version\n")
        return 0
    for pid, pid_file in stopping:
        # bin/stop's own signal.
        try:
            os.kill(pid, signal.SIGHUP)
        except ProcessLookupError:
            pass
        try:
            os.unlink(pid_file)
        except OSError:
            pass
    db.deprecate_all()
    touch_reread(project, out)
    out.write("uninstalled: daemons and periodic jobs removed, versions deprecated; "
              "report database and uploads kept\n")
    return 0
