"""status: what the project holds of the task: whether it is installed
(and cron runs the project), versions per platform with their app_version
ids, the task's work by where it stands, hosts measured in the last period,
the last measure and the last one that sent tasks, the last report page and
the last error the assimilator's ingest logged."""

import os
import time

from . import config_edit, cron
from .ownership import run_as
from .project import Project
from .report_db import DEFAULT_OUT, PAGE
from .rounds import LAST_ROUND, LAST_SENDING_ROUND, RoundRecord, passed_over_lines, round_line, when
from .templates import ASSIMILATOR_LOG

DAY = 86400


def last_ingest_error(project: Project) -> str:
    log = project.path("log_" + project.host, ASSIMILATOR_LOG)
    last = "none"
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                if "taskscope-report" in line and ("error" in line.lower() or "fail" in line.lower()):
                    last = line.strip()
    except FileNotFoundError:
        return "none (no assimilator log)"
    except PermissionError:
        return "unknown: cannot read %s (permission denied; %s)" % (log, run_as(project.dir))
    return last


def installed(project: Project, versions, has_app: bool) -> str:
    """Whether the task runs: its daemons and jobs in config.xml and a
    current version. uninstall leaves the application and its history in
    the database, so those alone do not say."""
    daemons, tasks = config_edit.ours(project.config_text)
    current = any(not v[3] for v in versions)
    if not has_app:
        return "no (taskscope-admin install --packages DIR adds it)"
    if not daemons and not tasks and not current:
        return ("no: uninstalled (no daemon or periodic job of the task in config.xml, every version "
                "deprecated; its work and results stay); taskscope-admin install --packages DIR puts it back")
    missing = []
    if len(daemons) < 2:
        missing.append("its validator and assimilator are not in config.xml: results are neither checked "
                       "nor ingested")
    if not tasks:
        missing.append("no periodic measure or publish in config.xml")
    if not current:
        missing.append("every version is deprecated: no host can be sent the task")
    if missing:
        return "partly: %s (taskscope-admin install --packages DIR completes it)" % "; ".join(missing)
    return "yes (validator, assimilator, periodic %s in config.xml)" % " and ".join(t.split()[1] for t in tasks)


def last_rounds(db) -> str:
    """What the last measure sent and passed over, and why; and the last
    one that sent anything, which a later empty round would hide."""
    last = RoundRecord.loads(db.state(LAST_ROUND))
    if not last:
        return "last measure: none\n"
    lines = round_line("last measure", last) + passed_over_lines(last)
    sending = RoundRecord.loads(db.state(LAST_SENDING_ROUND))
    if sending and sending != last:
        lines += round_line("last measure that sent tasks", sending)
    return lines


def task_line(counts) -> str:
    n = lambda key: counts.get(key) or 0  # noqa: E731
    return ("tasks: %d waiting to be sent (their host has not asked for work since they were made), "
            "%d in progress, %d reported (%d valid), %d failed or timed out, %d cancelled unsent\n"
            % (n("waiting"), n("in progress"), n("reported"), n("valid"), n("failed"), n("cancelled")))


def run(project: Project, args, db, out, clock=time.time) -> int:
    now = clock()
    out.write("project: %s\n" % project.dir)
    versions = db.versions()
    has_app = db.app_id() is not None
    out.write("installed: %s\n" % installed(project, versions, has_app))
    out.write(cron.report(project))
    for platform, plan_class, num, deprecated, version_id in versions:
        out.write("version: %s %d.%02d %s (app_version %d%s)\n" % (platform, num // 100, num % 100, plan_class,
                                                                 version_id, ", deprecated" if deprecated else ""))
    if has_app:
        out.write(task_line(db.task_counts()))
        out.write("hosts measured in the last %g days: %d\n" % (args.days, db.hosts_measured(now - args.days * DAY)))
        out.write(last_rounds(db))
    page = project.path(DEFAULT_OUT, PAGE)
    if os.path.exists(page):
        out.write("last report: %s (%s)\n" % (page, when(os.path.getmtime(page))))
    else:
        out.write("last report: none (taskscope-admin publish writes %s)\n" % page)
    out.write("last ingest error: %s\n" % last_ingest_error(project))
    return 0
