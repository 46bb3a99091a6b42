"""The command line: taskscope-admin COMMAND PROJECT_DIR [OPTIONS]. Bad input
gets one line on stderr, exit status 2, and no change."""

import argparse
import sys
from typing import List

from . import install, locks, measure, publish, status, uninstall
from .changes import Runner
from .errors import AdminError, describe
from .measure import delay_bound
from .output import Output
from .ownership import run_as
from .project import Project
from .values import cycles, days, hosts, hosts_or_all, period_days, seconds

DESCRIPTION = """Puts the taskscope application into a BOINC project made by make_project
and sends it to the project's hosts.

commands:
  install PROJECT_DIR --packages DIR   the application, a version of plan class nci for
                                       each platform package in DIR (newer ones deprecate
                                       older), templates, validator and assimilator,
                                       assignments, periodic measure and publish jobs
  measure PROJECT_DIR                  one task for each chosen host that can run it (--all,
                                       --active-days, --every, --host, --user, --team,
                                       --sample); never a second one to a host that holds
                                       one or has one coming
  publish PROJECT_DIR [--out DIR]      the report page (default html/ops/taskscope/)
  status PROJECT_DIR                   versions, tasks, hosts measured, last report
  uninstall PROJECT_DIR                daemons and periodic jobs removed, versions
                                       deprecated; report database and uploads kept
"""


class Parser(argparse.ArgumentParser):
    """argparse with the program's one-line errors (exit status 2)."""

    def error(self, message):
        sys.stderr.write("%s: %s (see %s --help)\n" % (self.prog, message, self.prog))
        sys.exit(2)


def parser() -> argparse.ArgumentParser:
    # No abbreviations: --package is not taken for --packages.
    p = Parser(prog="taskscope-admin", description=DESCRIPTION, allow_abbrev=False,
               formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True

    def command(name: str, help_text: str) -> argparse.ArgumentParser:
        c = sub.add_parser(name, help=help_text, description=help_text, allow_abbrev=False)
        c.add_argument("project", metavar="PROJECT_DIR", help="the project's directory (make_project's --project_root)")
        return c

    c = command("install", "add the application and its versions to the project")
    c.add_argument("--packages", required=True, metavar="DIR",
                   help="a release folder holding taskscope_<version>_<platform>/ packages")
    c.add_argument("--signatures", metavar="DIR",
                   help="FILE.sig for every package file, made offline with sign_executable "
                        "(needed when keys/code_sign_private is not on the server)")
    c.add_argument("--every", type=period_days, metavar="DAYS",
                   help="periodic measure of the hosts active in the last DAYS, each once per DAYS "
                        "(1 or more; 0: none; default: as the project has it, else 7)")
    c.add_argument("--sample", type=hosts_or_all, metavar="N",
                   help="the periodic measure takes N hosts per period (measure --sample; 0: every active host; "
                        "default: as the project has it, else every active host)")
    c.add_argument("--report-db", metavar="URL",
                   help="the report database the assimilator ingests into (SQLite file or postgresql:// URL; "
                        "default: as the project's taskscope_report_db has it, else taskscope-report.sqlite in "
                        "the project)")
    c.add_argument("--server-package", metavar="DIR", help=argparse.SUPPRESS)
    c.add_argument("--force", action="store_true",
                   help="put this package's server programs into bin/ even when those there are of a newer release")
    c.add_argument("--dry-run", action="store_true", help="show the changes and commands; change nothing")

    c = command("measure", "send the task to hosts, one each")
    c.add_argument("--all", action="store_true", help="every host the project knows that can run the task")
    c.add_argument("--active-days", type=days, metavar="N", help="the hosts that contacted the project in the last N days")
    c.add_argument("--every", type=days, metavar="DAYS",
                   help="the periodic form: hosts active in the last DAYS that got no task in the last DAYS")
    c.add_argument("--host", action="append", metavar="HOST",
                   help="a host id or host name (repeatable; a name several hosts share is refused, with their ids)")
    c.add_argument("--user", action="append", metavar="USER", help="a user's hosts: id, name or email (repeatable)")
    c.add_argument("--team", action="append", metavar="TEAM", help="a team's hosts: id or name (repeatable)")
    c.add_argument("--sample", type=hosts, metavar="N",
                   help="N hosts per period (with --every) or in this round, drawn at random within each platform "
                        "in proportion to the active fleet; no host twice before its platform's every active "
                        "host had its turn")
    c.add_argument("--cycles", type=cycles, default=180, metavar="N", help="cycles of the run (-n; 1 or more; default 180)")
    c.add_argument("--cycle-seconds", type=seconds, default=60, metavar="S",
                   help="whole seconds per cycle (-c; 1 or more; default 60)")
    c.add_argument("--dry-run", action="store_true", help="show the hosts and the create_work call; send nothing")
    c.add_argument("--now", type=float, help=argparse.SUPPRESS)  # the benchmark's clock, a week a round
    c.epilog = ("deadline (delay bound): cycles x cycle seconds x 2 + 2 days, e.g. %d s for the defaults"
                % delay_bound(180, 60))

    c = command("publish", "write the report page")
    c.add_argument("--out", metavar="DIR", help="the page's folder (default html/ops/taskscope/; never under html/user/)")
    c.add_argument("--ingest", action="store_true",
                   help="first ingest the project's upload/ folder (where no assimilator ingests)")
    c.add_argument("--dry-run", action="store_true", help="show the commands; write nothing")

    c = command("status", "show what the project holds of the task")
    c.add_argument("--days", type=days, default=7, help="the period for hosts measured (default 7)")

    c = command("uninstall", "remove the daemons and periodic jobs, deprecate the versions")
    c.add_argument("--dry-run", action="store_true", help="show the changes; change nothing")
    return p


def main(argv: List[str], db_factory=None, out=None) -> int:
    args = parser().parse_args(argv)
    # A reader that stops early (status | head) ends the output, not the
    # command: a change under way is completed, and nothing is said.
    out = Output(out or sys.stdout)
    try:
        status = dispatch(args, db_factory, out)
        out.flush()
        return status
    except AdminError as e:
        sys.stderr.write("taskscope-admin: %s\n" % e)
        return e.status
    except Exception as e:  # the database gone, a file system error: one line, no traceback
        try:
            who = run_as(args.project)
        except OSError:
            who = "run it as the project's owner"
        sys.stderr.write("taskscope-admin: %s failed: %s\n" % (args.command, describe(e, who)))
        return 1
    except KeyboardInterrupt:
        sys.stderr.write("taskscope-admin: %s interrupted\n" % args.command)
        return 1


def dispatch(args, db_factory, out) -> int:
    project = Project(args.project)
    dry_run = getattr(args, "dry_run", False)
    run_tool = Runner(project.dir, project.env(), dry_run, out)

    def database():
        if db_factory:
            return db_factory(project)
        from .database import Database
        return Database(project)

    if args.command == "status":
        return status.run(project, args, database(), out)
    if args.command == "publish":
        return publish.run(project, args, run_tool, out)
    lock = locks.hold(project.dir, args.command)
    try:
        if args.command == "install":
            return install.run(project, args, database(), run_tool, out)
        if args.command == "measure":
            return measure.run(project, args, database(), run_tool, out)
        return uninstall.run(project, args, database(), out)
    finally:
        lock.close()
