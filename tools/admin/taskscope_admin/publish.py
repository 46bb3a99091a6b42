"""publish: the report page, by default in html/ops/taskscope/ (BOINC's
place for administrators' pages). Under html/ops/ only when the password
make_project prepared there is in place; never under html/user/. One
publish at a time."""

import html
import os
import re
import shutil
import time
from typing import Optional

from . import locks, web_protection
from .errors import AdminError, Failure
from .ownership import adopt, make_dirs, run_as
from .project import Project
from .report_db import DEFAULT_OUT, PAGE, is_url, private_mode, report_db, writable


def page_url(project: Project, page: str) -> Optional[str]:
    """The page's address when it is under html/ops/: make_project serves
    that folder at the project URL's base + PROJECT_ops/."""
    ops = web_protection.ops_dir(project)
    if not web_protection.under(page, ops):
        return None
    found = re.match(r"^(https?://[^/?#]+/(?:[^?#]*/)?)([^/?#]+)/?$", project.option("master_url") or "")
    if not found:
        return None
    rel = os.path.relpath(page, ops).replace(os.sep, "/")
    return "%s%s_ops/%s" % (found.group(1), found.group(2), rel)


NO_RESULT_YET = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>taskscope report</title></head>
<body>
<h1>taskscope report</h1>
<p>No result of the task has come back yet: the report database is made when
the first one is assimilated. This page is written again by each publish.</p>
<p>Published %s.</p>
</body>
</html>
"""


def write_waiting_page(page: str):
    """The page before the first result, written whole or not at all."""
    tmp = page + ".taskscope-new"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(NO_RESULT_YET % html.escape(time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())))
    os.chmod(tmp, 0o644)
    os.replace(tmp, page)


def no_database_yet(db: str) -> bool:
    """A SQLite report database that no result has made yet. One whose
    folder is missing is a mistake, not a wait: the assimilator could not
    make it either."""
    if is_url(db) or os.path.exists(db):
        return False
    folder = os.path.dirname(os.path.abspath(db))
    if not os.path.isdir(folder):
        raise Failure("the report database %s cannot be made: its folder %s does not exist "
                      "(taskscope-admin install --report-db names another)" % (db, folder))
    return True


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
        if not is_url(db) and (args.ingest or os.path.exists(db)):
            may, stopped_by = writable(db)
            if not may:
                raise Failure("publish cannot write %s (permission denied): %s"
                              % (stopped_by, run_as(project.dir)))
        if args.ingest:
            made = not is_url(db) and not os.path.exists(db)
            run_tool([report, "ingest", "--db", db, project.path("upload")])
            if not args.dry_run and not is_url(db):
                if made:
                    private_mode(project.dir, db)
                # The assimilator, the owner's, writes to it next.
                for suffix in ("", "-wal", "-shm", "-journal"):
                    if os.path.exists(db + suffix):
                        adopt(project.dir, db + suffix)
        page = os.path.join(target, PAGE)
        waiting = no_database_yet(db)
        if args.dry_run:
            if waiting and not args.ingest:
                out.write("write: %s (no result has come back yet)\n" % page)
            else:
                run_tool([report, "html", "--db", db, "-o", page])
            return 0
        made = not os.path.isdir(target)
        make_dirs(project.dir, target)
        try:
            if waiting:
                write_waiting_page(page)
            else:
                run_tool([report, "html", "--db", db, "-o", page])
        except BaseException:
            if made:
                shutil.rmtree(target, ignore_errors=True)  # no empty folder left for the web server
            raise
        adopt(project.dir, page)
        out.write("report: %s%s\n" % (page, " (no result has come back yet: the report database is made "
                                            "with the first)" if waiting else ""))
        url = page_url(project, page)
        if url:
            out.write("open: %s\n" % url)
    finally:
        lock.close()
    return 0
