"""measure: one work unit per chosen host, targeted at that host
(create_work --target_host, all in one create_work --stdin call), so that
every host runs the task once and its output is validated and assimilated
like any other.

Only hosts that can run it are chosen (hosts.py): a platform with a current
version, the application not deselected. A host that holds a task, or has
one waiting for it, is passed over: it never gets a second one. Each round
first cancels the task work units no host took by their deadline and
deletes the assignment rows of those that are over, so that nothing piles
up however many rounds run and however many hosts never come back."""

import random
import time
from collections import Counter
from typing import Dict, List, Optional

from . import sample
from .errors import AdminError
from .hosts import HostFacts, deselected, describe, platform_for
from .project import APP, Project
from .rounds import (AWAY, DESELECTED, IN_PERIOD, LAST_ROUND, LAST_SENDING_ROUND, NO_VERSION, NOT_DRAWN,
                     RoundRecord, duration, passed_over_lines, plural, when)
from .templates import INPUT_TEMPLATE_NAME, OUTPUT_TEMPLATE_NAME

DAY = 86400
# A periodic round runs from cron: allow it to come a little early.
ROUND_SLACK = 3600
# Hosts named one by one on the output; beyond this, counts only.
LISTED = 20
CYCLE = "cycle:"

# workunit.delay_bound is a signed 32-bit column.
LONGEST_DELAY = 2 ** 31 - 1


def delay_bound(cycles: int, cycle_seconds: float) -> int:
    """The run's length twice over, plus two days for a host that is not
    always on."""
    return int(cycles * cycle_seconds * 2 + 2 * DAY)


def check_run(args):
    if delay_bound(args.cycles, args.cycle_seconds) > LONGEST_DELAY:
        raise AdminError("--cycles %d --cycle-seconds %d: a run that long has a deadline past what BOINC's work "
                         "unit can hold (%d s)" % (args.cycles, args.cycle_seconds, LONGEST_DELAY))


def one_host(name: str, found: List[int], db) -> List[int]:
    """--host NAME names one host: a name several hosts share (a machine
    re-attached, two machines named alike) is refused with their ids."""
    if len(found) <= 1 or name.isdigit():
        return found
    seen = {h.id: h.rpc_time for h in db.host_facts(found)}
    listed = ", ".join("%d (last contact %s)" % (h, time.strftime("%Y-%m-%d", time.gmtime(seen[h])) if seen.get(h)
                                                 else "never") for h in found)
    raise AdminError("--host %s names %d hosts: %s; give the one meant by its id (--host ID, repeatable)"
                     % (name, len(found), listed))


def chosen_ids(args, db, now: float) -> (List[int], List[int]):
    """(every host the options name, those named one by one)."""
    chosen: List[int] = []
    named: List[int] = []
    if args.all:
        chosen += db.all_hosts()
    if args.active_days is not None:
        chosen += db.active_hosts(args.active_days, now)
    if args.every is not None:
        chosen += db.active_hosts(args.every, now)
    for option, lookup, missing_when, what in (
            (args.host, db.host, lambda f: not f, "no host %s in the project (give a host id or its name)"),
            (args.user, db.user_hosts, lambda f: f is None, "no user %s in the project (give an id, name or email address)"),
            (args.team, db.team_hosts, lambda f: f is None, "no team %s in the project (give a team id or name)")):
        for name in option or []:
            found = lookup(name)
            if missing_when(found):
                raise AdminError(what % name)
            if option is args.host:
                found = one_host(name, found, db)
            named += found
    return sorted(set(chosen + named)), sorted(set(named))


def check_installed(project: Project, db) -> set:
    """The platforms with a current version; AdminError when the task cannot be sent."""
    if db.app_id() is None or not project.exists(INPUT_TEMPLATE_NAME) or not project.exists(OUTPUT_TEMPLATE_NAME):
        raise AdminError("%s is not installed in %s: run taskscope-admin install first" % (APP, project.dir))
    if project.option("enable_assignment") != "1":
        raise AdminError("config.xml lacks <enable_assignment>1</enable_assignment>: run taskscope-admin install")
    platforms = db.current_platforms()
    if not platforms:
        raise AdminError("%s has no current version (every one deprecated, as after uninstall): taskscope-admin "
                         "install --packages DIR makes the newest of each platform current again" % APP)
    return platforms


class Round:
    """What one measure decides: the hosts to send and why each other one
    was passed over."""

    def __init__(self):
        self.send: Dict[int, str] = {}            # host -> platform
        self.passed: Dict[int, str] = {}          # host -> reason
        self.no_version: Counter = Counter()      # reported platform -> hosts
        self.expired = 0
        self.removed = 0

    def pass_over(self, host: int, why: str):
        self.passed[host] = why

    def summary(self) -> Dict[str, int]:
        return dict(Counter(self.passed.values()))


def sort_hosts(facts: List[HostFacts], available: set, app_id: int, r: Round) -> Dict[int, str]:
    """Hosts that can run the task, with the platform each would get."""
    able = {}
    for h in facts:
        platform = platform_for(h, available)
        if platform is None:
            r.pass_over(h.id, NO_VERSION)
            r.no_version[describe(h)] += 1
        elif deselected(h, app_id):
            r.pass_over(h.id, DESELECTED)
        else:
            able[h.id] = platform
    return able


def run(project: Project, args, db, run_tool, out, clock=None, rng: Optional[random.Random] = None) -> int:
    if not (args.all or args.active_days is not None or args.every is not None
            or args.host or args.user or args.team):
        raise AdminError("measure: name the hosts: --all, --active-days N, --every DAYS, --host, --user or --team")
    check_run(args)
    available = check_installed(project, db)
    now = args.now if getattr(args, "now", None) else (clock or time.time)()
    ids, named = chosen_ids(args, db, now)

    r = Round()
    if not args.dry_run:
        db.prepare()
        expired = db.expire_unsent(now)
        db.mark_expired(expired)
        r.expired = len(expired)
        r.removed = db.delete_finished_assignments()
    facts = {h.id: h for h in db.host_facts(ids)}
    able = sort_hosts(list(facts.values()), available, db.app_id(), r)
    pending = db.pending_hosts()
    prepared = db.prepared()
    expired = db.expired_hosts() if prepared else set()
    # A host whose last task expired unsent was not measured: it is sent
    # another once it has asked the project for work since.
    last_made = db.last_sent() if prepared else {}
    last_sent = {h: t for h, t in last_made.items() if h not in expired}
    period = args.every * DAY - ROUND_SLACK if args.every is not None else None
    ready: Dict[int, str] = {}
    for h, platform in able.items():
        if h in pending:
            r.pass_over(h, pending[h])
        elif h in expired and facts[h].rpc_time <= last_made.get(h, 0):
            r.pass_over(h, AWAY)
        elif period is not None and last_sent.get(h, 0) > now - period:
            r.pass_over(h, IN_PERIOD)
        else:
            ready[h] = platform

    stamps = {h: int(now) for h in ready}
    if args.sample is None:
        r.send = ready
    else:
        stamps = draw_sample(args, db, able, ready, last_sent, now, period, rng or random.Random(), r)
        r.send = {h: ready[h] for h in stamps}

    send = sorted(r.send)
    if send:
        # Milliseconds: a second round within the same second (a task just
        # cancelled) must not make a work unit name twice.
        create_work(args, run_tool, out, send, int(now * 1000))
    if not args.dry_run:
        db.record_sent({h: stamps[h] for h in send})
        said = RoundRecord(int(now), len(send), r.summary(), dict(r.no_version), r.expired, r.removed).dumps()
        db.set_state(LAST_ROUND, said)
        if send:
            db.set_state(LAST_SENDING_ROUND, said)
    report(out, args.dry_run, r, send, named)
    if send:
        out.write(run_length_line(args, now))
    return 0


def draw_sample(args, db, able, ready, last_sent, now, period, rng, r: Round) -> Dict[int, str]:
    """args.sample hosts per period (fewer those sent already in it), shared
    among platforms as the hosts that can run the task are: host -> the
    time to record for it."""
    sent_in_period = sum(1 for h in able if period is not None and last_sent.get(h, 0) > now - period)
    fleet = Counter(able.values())
    quota = sample.allocate(max(0, args.sample - sent_in_period), dict(fleet))
    by_platform: Dict[str, List[int]] = {}
    for h, platform in ready.items():
        by_platform.setdefault(platform, []).append(h)
    starts = {p: int(db.state(CYCLE + p) or 0) for p in fleet}
    chosen, restarted = sample.draw(quota, by_platform, last_sent, starts, int(now), rng)
    if not args.dry_run:
        for platform, start in restarted.items():
            db.set_state(CYCLE + platform, str(start))
    for h in ready:
        if h not in chosen:
            r.pass_over(h, NOT_DRAWN)
    return chosen


def create_work(args, run_tool, out, send: List[int], stamp: int):
    lines = "".join("--wu_name %s_%d_%d --target_host %d\n" % (APP, h, stamp, h) for h in send)
    command = ["bin/create_work", "--appname", APP,
               "--wu_template", INPUT_TEMPLATE_NAME, "--result_template", OUTPUT_TEMPLATE_NAME,
               "--command_line", "-c %d -n %d" % (args.cycle_seconds, args.cycles),
               "--delay_bound", str(delay_bound(args.cycles, args.cycle_seconds)),
               "--min_quorum", "1", "--target_nresults", "1", "--max_error_results", "1",
               "--max_total_results", "1", "--max_success_results", "1", "--stdin"]
    run_tool(command, stdin=lines)
    if args.dry_run:
        out.write(lines)


def run_length_line(args, now: float) -> str:
    """How long the tasks run and when the first results can be back: a
    task starts when its host next asks for work."""
    run = args.cycles * args.cycle_seconds
    return ("each task runs %s (%s of %d s) from when its host next asks for work: the first results can be "
            "back from %s; one that no host has taken by %s is cancelled by the next measure\n"
            % (duration(run), plural(args.cycles, "cycle"), args.cycle_seconds, when(now + run),
               when(now + delay_bound(args.cycles, args.cycle_seconds))))


def report(out, dry_run: bool, r: Round, send: List[int], named: List[int]):
    verb = "would send" if dry_run else "sent"
    listed = (": " + " ".join(map(str, send))) if send and len(send) <= LISTED else ""
    out.write("%s the task to %s%s\n" % (verb, plural(len(send), "host"), listed))
    out.write(passed_over_lines(RoundRecord(0, len(send), r.summary(), dict(r.no_version))))
    if r.expired:
        out.write("cancelled %s no host took by its deadline\n" % plural(r.expired, "task"))
    if r.removed:
        out.write("deleted %s of finished tasks\n" % plural(r.removed, "assignment row"))
    for h in named:
        if h in r.passed:
            out.write("host %d skipped: %s\n" % (h, r.passed[h]))
