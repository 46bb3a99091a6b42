"""publish: the report page, by default in html/ops/taskscope/ (BOINC's
place for administrators' pages). Under html/ops/ only when the password
make_project prepared there is in place; never under html/user/. One
publish at a time."""

import os

from . import locks, web_protection
from .errors import AdminError
from .ownership import adopt, make_dirs
from .project import Project

REPORT_DB_FILE = "taskscope_report_db"
DEFAULT_OUT = os.path.join("html", "ops", "taskscope")
PAGE = "index.html"


def report_db(project: Project) -> str:
    """Where the assimilator's hook ingests to (tools/deploy/taskscope_assimilate)."""
    path = project.path(REPORT_DB_FILE)
    if os.path.exists(path):
        with open(path) as f:
            first = f.readline().strip()
        if first:
            return first
    return project.path("taskscope-report.sqlite")


def out_dir(project: Project, out) -> str:
    target = os.path.realpath(out if out else project.path(DEFAULT_OUT))
    if web_protection.under(target, os.path.realpath(project.path("html", "user"))):
        raise AdminError("--out %s is under html/user/, which the public sees; the report is for administrators"
                         % out)
    return target


def run(project: Project, args, run_tool, out) -> int:
    target = out_dir(project, args.out)
    report = project.path("bin", "taskscope-report")
    if not os.path.isfile(report):
        raise AdminError("%s is missing: run taskscope-admin install first" % report)
    if web_protection.under(target, web_protection.ops_dir(project)):
        missing = web_protection.missing_protection(project)
        if missing:
            raise AdminError("publish stopped: " + missing)
    else:
        out.write("note: %s is your choice; taskscope-admin does not protect it, and the page names hosts "
                  "and the projects they run\n" % target)
    lock = locks.hold(project.dir, "publish", locks.PUBLISH_LOCK_FILE)
    try:
        db = report_db(project)
        if args.ingest:
            run_tool([report, "ingest", "--db", db, project.path("upload")])
            if not args.dry_run:
                # The assimilator, the owner's, writes to it next.
                for suffix in ("", "-wal", "-shm", "-journal"):
                    if os.path.exists(db + suffix):
                        adopt(project.dir, db + suffix)
        if not args.dry_run:
            make_dirs(project.dir, target)
        page = os.path.join(target, PAGE)
        run_tool([report, "html", "--db", db, "-o", page])
        if not args.dry_run:
            adopt(project.dir, page)
            out.write("report: %s\n" % page)
    finally:
        lock.close()
    return 0
