"""install: the application, its versions from a release folder, templates,
validator and assimilator, assignments and the periodic jobs, into a
project made by make_project. Every step is skipped when already done, so a
second run changes nothing, and a run with newer packages adds their
versions and deprecates the older ones.

Everything is checked before the first change. The application and its
versions go into the database first and config.xml is changed last, so
that cron never starts daemons or rounds for an application without a
version: a failure on the way leaves the project running as before, and
the next install completes it."""

import os
from typing import List

from . import config_edit, cron, packages, publish_versions, report_db, server_tools, web_access
from .changes import Changes
from .errors import AdminError, Failure, describe
from .ownership import run_as
from .project import APP, PLAN_CLASS, Project
from .signing import Signer
from .templates import (DAEMONS, DEFAULT_EVERY, INPUT_TEMPLATE, INPUT_TEMPLATE_NAME, MEASURE_TASK, OUTPUT_TEMPLATE,
                        OUTPUT_TEMPLATE_NAME, PUBLISH_TASK, measure_task, measure_task_options, publish_task)
from .daemons import stop_daemons, touch_reread

# The platform make_project leaves out of project.xml.
ADDABLE_PLATFORMS = ["arm-unknown-linux-gnueabihf"]


class Steps:
    """The steps made so far, for the line that reports a failure."""

    def __init__(self, dry_run: bool, who: str):
        self.dry_run = dry_run
        self.who = who
        self.done: List[str] = []

    def run(self, what: str, step, *args):
        try:
            result = step(*args)
        except Exception as e:  # one line for any failure, with what was changed before it
            made = "; changed before it: %s" % ", ".join(self.done) if self.done else "; nothing was changed"
            again = " (run install again to complete it)" if self.done else ""
            raise Failure("%s failed: %s%s%s" % (what, describe(e, self.who), made, again)) from e
        if not self.dry_run:
            self.done.append(what)
        return result


def check(project: Project, args, db, out):
    """Everything install needs, before any change: (packages to use, new
    versions, versions to make current again, server package folder)."""
    found = packages.find(args.packages)
    have = config_edit.platforms(project.project_text)
    usable = [p for p in found if p.platform in have or p.platform in ADDABLE_PLATFORMS]
    if not usable:
        raise AdminError("no package in %s for a platform of the project (%s); found: %s"
                         % (args.packages, ", ".join(have) or "none",
                            ", ".join(os.path.basename(p.dir) for p in found) or "none"))
    for p in found:
        if p not in usable:
            out.write("skipped %s: the project has no platform %s\n" % (os.path.basename(p.dir), p.platform))
    source = args.server_package or server_tools.package_dir()
    missing = [t for t in server_tools.SERVER_TOOLS if not os.path.isfile(os.path.join(source, t))]
    if missing:
        raise AdminError("the server package %s lacks %s" % (source, ", ".join(missing)))
    older = server_tools.check_not_older(source, project.path("bin"), getattr(args, "force", False))
    if older:
        out.write(older)
    new_versions = [p for p in usable if not db.has_version(p.version_num, p.platform, PLAN_CLASS)]
    # A platform left without a current version (all deprecated, as after
    # an uninstall) gets the package's own version back. A platform with one
    # current (a rollback, or a newer version) stays as it is.
    current = current_versions(db) if db.app_id() is not None else {}
    revived = [p for p in usable if p not in new_versions and p.platform not in current]
    return usable, new_versions, revived, source


def current_versions(db) -> dict:
    """platform -> the newest version number of the task not deprecated."""
    current = {}
    for platform, plan_class, num, deprecated, _ in db.versions():
        if plan_class == PLAN_CLASS and not deprecated:
            current[platform] = max(num, current.get(platform, 0))
    return current


def run(project: Project, args, db, run_tool, out) -> int:
    usable, new_versions, revived, source = check(project, args, db, out)
    if args.report_db:
        args.report_db = report_db.checked(project, args.report_db)
    signer = Signer(project, args.signatures)
    if new_versions:
        signer.check([n for p in new_versions for n in p.files() if n != "version.xml"])
    # config.xml is made now so that a file that does not parse stops here.
    config_text = config_text_for(project, args)
    steps = Steps(args.dry_run, run_as(project.dir))

    # 1. The versions' files, staged and signed.
    staged = Changes(project.dir, args.dry_run, out)
    to_sign = []
    for p in new_versions:
        target = project.path(p.version_dir(APP, PLAN_CLASS))
        for name in p.files():
            staged.copy(os.path.join(p.dir, name), os.path.join(target, name))
            if name == "version.xml":
                continue
            signature = signer.source(name)
            if signature:
                staged.copy(signature, os.path.join(target, name + ".sig"))
            elif not os.path.exists(os.path.join(target, name + ".sig")):
                to_sign.append(os.path.join(target, name))
    if not staged.empty() or to_sign:
        steps.run("staging the versions' files in apps/%s" % APP,
                  lambda: (staged.apply(), [signer.sign(run_tool, path) for path in to_sign]))

    # 2. The application and its platforms: project.xml, xadd.
    project_text = config_edit.add_app(project.project_text)
    for p in usable:
        project_text = config_edit.add_platform(project_text, p.platform, packages.FRIENDLY.get(p.platform, p.platform))
    if project_text != project.project_text or db.app_id() is None:
        xml = Changes(project.dir, args.dry_run, out)
        xml.write(project.path("project.xml"), project_text)
        steps.run("project.xml", xml.apply)
        steps.run("bin/xadd", run_tool, ["php", "bin/xadd"])
    if not db.non_cpu_intensive():
        _database(steps, args.dry_run, out, "app %s: non_cpu_intensive = 1" % APP, db.set_non_cpu_intensive)

    # 3. Templates, the server's programs, the report database's place,
    # the scheduler's access to the upload key. Before the versions: the
    # validator (record_check) must know every record a new version
    # writes before any host can run it.
    files = Changes(project.dir, args.dry_run, out)
    files.write(project.path(INPUT_TEMPLATE_NAME), INPUT_TEMPLATE)
    files.write(project.path(OUTPUT_TEMPLATE_NAME), OUTPUT_TEMPLATE)
    # Written even for the default place, so that the hook and publish read
    # one file; a later install without --report-db keeps what is there.
    # May hold a password (a postgresql:// URL): the owner's alone.
    location = args.report_db or report_db.kept_location(project) or report_db.default_location(project)
    files.write(project.path(report_db.REPORT_DB_FILE), location + "\n", mode=0o600)
    for name in server_tools.program_files(source):
        files.copy(os.path.join(source, name), project.path("bin", name))
    version = server_tools.version_text(source)
    if version:
        files.write(project.path("bin", server_tools.VERSION_FILE), version)
    if not files.empty():
        steps.run("templates and bin/ programs", files.apply)
    access = web_access.needed(project)
    if access:
        if args.dry_run:
            out.write("file: %s\n" % access)
        else:
            steps.run(access, web_access.grant, project)

    # 4. The versions, published; older ones deprecated.
    if new_versions:
        dirs = [p.version_dir(APP, PLAN_CLASS) for p in new_versions]
        steps.run("bin/update_versions", publish_versions.publish, project, run_tool, dirs)
        if not args.dry_run:
            added = [p for p in new_versions if db.has_version(p.version_num, p.platform, PLAN_CLASS)]
            if len(added) != len(new_versions):
                lost = [p for p in new_versions if p not in added][0]
                steps.run("bin/update_versions", _fail, "it did not add %s %s for %s" % (APP, lost.version, lost.platform))
    for p in new_versions:
        _database(steps, args.dry_run, out, "deprecate %s versions before %s for %s" % (APP, p.version, p.platform),
                  lambda p=p: db.deprecate_older(p.version_num, p.platform, PLAN_CLASS))
    for p in revived:
        _database(steps, args.dry_run, out, "%s %s for %s current again" % (APP, p.version, p.platform),
                  lambda p=p: db.make_current(p.version_num, p.platform, PLAN_CLASS))
    if not db.prepared():
        _database(steps, args.dry_run, out, "tables taskscope_host and taskscope_state, index taskscope_assignment_wu",
                  db.prepare)

    # 5. config.xml, last: the daemons and periodic jobs start from here.
    if config_text != project.config_text:
        upgraded = upgraded_daemons(project.config_text)
        config = Changes(project.dir, args.dry_run, out)
        config.write(project.path("config.xml"), config_text)
        steps.run("config.xml", config.apply)
        if not args.dry_run and upgraded:
            # An earlier install's daemons hold the program's lock files:
            # stopped, they start again under their own names.
            stop_daemons(project)
        added = any(d.cmd not in project.config_text for d in DAEMONS)
        if (added or upgraded) and project.running():
            steps.run("bin/start", run_tool, ["python3", "bin/start"])
    if (new_versions or revived) and not args.dry_run:
        touch_reread(project, out)
    if not args.dry_run:
        changed = bool(steps.done)
        current = steps.run("checking that every platform has a current version",
                            every_platform_current, db, usable)
        out.write("%s: %s\n" % ("installed" if changed else "already current, nothing changed",
                                ", ".join(version_state(p, current, revived) for p in usable)))
    out.write(cron.report(project))
    return 0


def every_platform_current(db, usable) -> dict:
    """The current versions; Failure naming a platform install leaves
    without one (no host of it could be sent the task)."""
    current = current_versions(db)
    lacking = [p.platform for p in usable if p.platform not in current]
    if lacking:
        raise Failure("%s still %s no current version of %s in the database (every one deprecated)"
                      % (", ".join(lacking), "has" if len(lacking) == 1 else "have", APP))
    return current


def version_state(p, current: dict, revived) -> str:
    """A platform's version after install, as the last line says it."""
    if p in revived:
        return "%s %s (current again)" % (p.platform, p.version)
    num = current.get(p.platform)
    if num is None or num == p.version_num:
        return "%s %s" % (p.platform, p.version)
    return "%s %s (current; this folder's %s left as it is)" % (p.platform, server_tools.shown(num), p.version)


def periodic_round(project: Project, args):
    """(--every, --sample) of the periodic measure: as given, else as
    config.xml's job has them (none when an install made the publish job
    without it: --every 0), else every 7 days, every active host."""
    existing = config_edit.task_command(project.config_text, MEASURE_TASK)
    every, sample = measure_task_options(existing) if existing else (None, None)
    if existing is None and config_edit.task_command(project.config_text, PUBLISH_TASK):
        every = 0
    if args.every is not None:
        every = args.every
    if args.sample is not None:
        sample = args.sample or None  # 0: every active host
    return (DEFAULT_EVERY if every is None else every), sample


def config_text_for(project: Project, args) -> str:
    text = config_edit.add_daemons(project.config_text)
    text = config_edit.set_option(text, "enable_assignment", "1")
    every, sample = periodic_round(project, args)
    if every:
        text = config_edit.set_task(text, measure_task(project.dir, every, sample), "1 days", "taskscope_measure.out")
    else:
        text = config_edit.remove_task(text, MEASURE_TASK)
    return config_edit.set_task(text, publish_task(project.dir), "1 days", "taskscope_publish.out")


def upgraded_daemons(config_text: str) -> bool:
    """Whether an earlier install's daemons, without their own files, are there."""
    return any(d.cmd in config_text for d in DAEMONS) and any(
        "<pid_file>%s.pid</pid_file>" % d.name not in config_text for d in DAEMONS)


def _fail(why: str):
    raise AdminError(why)


def _database(steps: Steps, dry_run: bool, out, what: str, step):
    if dry_run:
        out.write("database: %s\n" % what)
    else:
        steps.run("database: " + what, step)
