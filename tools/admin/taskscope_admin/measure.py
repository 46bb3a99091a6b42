"""measure: one work unit per chosen host, targeted at that host
(create_work --target_host, all in one create_work --stdin call), so that
every host runs the task once and its output is validated and assimilated
like any other. A host that holds a task, or has one waiting for it, is
passed over: it never gets a second one, however many rounds it missed."""

import os
import time
from typing import Dict, List

from .errors import AdminError
from .project import APP, Project
from .templates import INPUT_TEMPLATE_NAME, OUTPUT_TEMPLATE_NAME

DAY = 86400
# A periodic round runs from cron: allow it to come a little early.
ROUND_SLACK = 3600


def delay_bound(cycles: int, cycle_seconds: float) -> int:
    """The run's length twice over, plus two days for a host that is not
    always on."""
    return int(cycles * cycle_seconds * 2 + 2 * DAY)


def choose_hosts(args, db, now: float) -> List[int]:
    chosen: List[int] = []
    if args.all:
        chosen += db.all_hosts()
    if args.active_days is not None:
        chosen += db.active_hosts(args.active_days, now)
    if args.every is not None:
        chosen += db.active_hosts(args.every, now)
    for name in args.host or []:
        found = db.host(name)
        if not found:
            raise AdminError("no host %s in the project (give a host id or its name)" % name)
        chosen += found
    for name in args.user or []:
        found = db.user_hosts(name)
        if found is None:
            raise AdminError("no user %s in the project (give an id, name or email address)" % name)
        chosen += found
    for name in args.team or []:
        found = db.team_hosts(name)
        if found is None:
            raise AdminError("no team %s in the project (give a team id or name)" % name)
        chosen += found
    return sorted(set(chosen))


def check_installed(project: Project, db):
    if db.app_id() is None or not os.path.exists(project.path(INPUT_TEMPLATE_NAME)) \
            or not os.path.exists(project.path(OUTPUT_TEMPLATE_NAME)):
        raise AdminError("%s is not installed in %s: run taskscope-admin install first" % (APP, project.dir))
    if project.option("enable_assignment") != "1":
        raise AdminError("config.xml lacks <enable_assignment>1</enable_assignment>: run taskscope-admin install")


def run(project: Project, args, db, run_tool, out, clock=None) -> int:
    if not (args.all or args.active_days is not None or args.every is not None
            or args.host or args.user or args.team):
        raise AdminError("measure: name the hosts: --all, --active-days N, --every DAYS, --host, --user or --team")
    check_installed(project, db)
    now = (clock or time.time)()
    hosts = choose_hosts(args, db, now)
    skipped: Dict[int, str] = {}
    pending = db.pending_hosts()
    recent = db.last_assigned() if args.every is not None else {}
    send = []
    for h in hosts:
        if h in pending:
            skipped[h] = pending[h]
        elif h in recent and recent[h] > now - args.every * DAY + ROUND_SLACK:
            skipped[h] = "measured in this period"
        else:
            send.append(h)
    if send:
        stamp = int(now)
        lines = "".join("--wu_name %s_%d_%d --target_host %d\n" % (APP, h, stamp, h) for h in send)
        command = ["bin/create_work", "--appname", APP,
                   "--wu_template", INPUT_TEMPLATE_NAME, "--result_template", OUTPUT_TEMPLATE_NAME,
                   "--command_line", "-c %g -n %d" % (args.cycle_seconds, args.cycles),
                   "--delay_bound", str(delay_bound(args.cycles, args.cycle_seconds)),
                   "--min_quorum", "1", "--target_nresults", "1", "--max_error_results", "1",
                   "--max_total_results", "1", "--max_success_results", "1", "--stdin"]
        run_tool(command, stdin=lines)
        if args.dry_run:
            out.write(lines)
    verb = "would send" if args.dry_run else "sent"
    out.write("%s the task to %d host%s%s\n" % (verb, len(send), "" if len(send) == 1 else "s",
                                              (": " + " ".join(map(str, send))) if send else ""))
    for h, why in sorted(skipped.items()):
        out.write("host %d skipped: %s\n" % (h, why))
    return 0
