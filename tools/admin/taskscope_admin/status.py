"""status: what the project holds of the task: versions per platform, the
task's results by state, hosts measured in the last period, the last report
page and the last error the assimilator's ingest logged."""

import json
import os
import time

from .measure import LAST_ROUND, passed_over_lines
from .publish import DEFAULT_OUT, PAGE
from .project import Project
from .templates import ASSIMILATOR_LOG

DAY = 86400


def last_ingest_error(project: Project) -> str:
    log = project.path("log_" + project.host, ASSIMILATOR_LOG)
    if not os.path.exists(log):
        return "none (no assimilator log)"
    last = "none"
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            if "taskscope-report" in line and ("error" in line.lower() or "fail" in line.lower()):
                last = line.strip()
    return last


def last_round(db) -> str:
    """What the last measure sent and passed over, and why."""
    text = db.state(LAST_ROUND)
    if not text:
        return "last measure: none\n"
    r = json.loads(text)
    lines = "last measure: %s: sent the task to %d hosts\n" % (
        time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(r["time"])), r["sent"])
    return lines + passed_over_lines(r.get("passed", {}), r.get("no_version", {}))


def run(project: Project, args, db, out, clock=time.time) -> int:
    now = clock()
    out.write("project: %s\n" % project.dir)
    versions = db.versions()
    if not versions:
        out.write("versions: none (run taskscope-admin install)\n")
    for platform, plan_class, num, deprecated in versions:
        out.write("version: %s %d.%02d %s%s\n" % (platform, num // 100, num % 100, plan_class,
                                                  " (deprecated)" if deprecated else ""))
    if db.app_id() is not None:
        counts = db.task_counts()
        out.write("tasks: %s\n" % ", ".join("%s %d" % (k, counts.get(k) or 0) for k in
                                            ("waiting to be sent", "unsent", "in progress", "returned", "valid")))
        out.write("hosts measured in the last %g days: %d\n" % (args.days, db.hosts_measured(now - args.days * DAY)))
        out.write(last_round(db))
    page = project.path(DEFAULT_OUT, PAGE)
    if os.path.exists(page):
        out.write("last report: %s (%s)\n" % (page, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(os.path.getmtime(page)))))
    else:
        out.write("last report: none (taskscope-admin publish writes %s)\n" % page)
    out.write("last ingest error: %s\n" % last_ingest_error(project))
    return 0
