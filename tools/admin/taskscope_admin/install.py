"""install: the application, its versions from a release folder, templates,
validator and assimilator, assignments and the periodic jobs, into a
project made by make_project. Every step is skipped when already done, so a
second run changes nothing, and a run with newer packages adds their
versions and deprecates the older ones."""

import os
import time
from typing import List

from . import config_edit, packages, web_access
from .changes import Changes
from .errors import AdminError
from .project import APP, PLAN_CLASS, Project
from .signing import Signer
from .templates import (DAEMONS, INPUT_TEMPLATE, INPUT_TEMPLATE_NAME, OUTPUT_TEMPLATE, OUTPUT_TEMPLATE_NAME,
                        SERVER_TOOLS, measure_task, publish_task)

# The platform make_project leaves out of project.xml.
ADDABLE_PLATFORMS = ["arm-unknown-linux-gnueabihf"]
REPORT_DB_FILE = "taskscope_report_db"


def server_package_dir() -> str:
    """The folder this program was installed from: the server package, or
    a project's bin/."""
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def program_files(source: str) -> List[str]:
    """The program's own files, relative to its folder."""
    own = ["taskscope-admin"]
    pkg = os.path.join(source, "taskscope_admin")
    own += [os.path.join("taskscope_admin", n) for n in sorted(os.listdir(pkg)) if n.endswith(".py")]
    return own


def run(project: Project, args, db, run_tool, out) -> int:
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

    source = args.server_package or server_package_dir()
    missing = [t for t in SERVER_TOOLS if not os.path.isfile(os.path.join(source, t))]
    if missing:
        raise AdminError("the server package %s lacks %s" % (source, ", ".join(missing)))

    changes = Changes(project.dir, args.dry_run, out)
    project_text = project.project_text
    project_text = config_edit.add_app(project_text)
    for p in usable:
        if p.platform not in have:
            project_text = config_edit.add_platform(project_text, p.platform, packages.FRIENDLY.get(p.platform, p.platform))
    changes.write(project.path("project.xml"), project_text)

    config_text = project.config_text
    config_text = config_edit.add_daemons(config_text)
    config_text = config_edit.set_option(config_text, "enable_assignment", "1")
    if args.every:
        config_text = config_edit.set_task(config_text, measure_task(project.dir, args.every), "1 days",
                                           "taskscope_measure.out")
    config_text = config_edit.set_task(config_text, publish_task(project.dir), "1 days", "taskscope_publish.out")
    changes.write(project.path("config.xml"), config_text)

    changes.write(project.path(INPUT_TEMPLATE_NAME), INPUT_TEMPLATE)
    changes.write(project.path(OUTPUT_TEMPLATE_NAME), OUTPUT_TEMPLATE)
    if args.report_db:
        # May hold a password (a postgresql:// URL): the owner's alone.
        changes.write(project.path(REPORT_DB_FILE), args.report_db + "\n", mode=0o600)
    for name in SERVER_TOOLS[:-1] + program_files(source):
        changes.copy(os.path.join(source, name), project.path("bin", name))

    # Versions: staged and signed when not in the database yet.
    new_versions = [p for p in usable if not db.has_version(p.version_num, p.platform, PLAN_CLASS)]
    signer = Signer(project, args.signatures)
    to_sign = []
    for p in new_versions:
        target = project.path(p.version_dir(APP, PLAN_CLASS))
        for name in p.files():
            changes.copy(os.path.join(p.dir, name), os.path.join(target, name))
            if name == "version.xml":
                continue
            signature = signer.source(name)
            if signature:
                changes.copy(signature, os.path.join(target, name + ".sig"))
            elif not os.path.exists(os.path.join(target, name + ".sig")):
                to_sign.append(os.path.join(target, name))
    if new_versions:
        signer.check([n for p in new_versions for n in p.files() if n != "version.xml"])

    xml_changed = project.path("project.xml") in changes.files
    daemons_added = project.path("config.xml") in changes.files and any(
        d not in project.config_text for d in DAEMONS)
    changes.apply()
    for path in to_sign:
        signer.sign(run_tool, path)
    if xml_changed or db.app_id() is None:
        run_tool(["php", "bin/xadd"])
    if not db.non_cpu_intensive():
        _step(args.dry_run, out, "app %s: non_cpu_intensive = 1" % APP, db.set_non_cpu_intensive)
    if new_versions:
        # update_versions asks before adding each version; the signatures
        # are there, so it asks nothing else.
        run_tool(["php", "bin/update_versions"], stdin="y\n" * (4 * len(new_versions) + 4))
        if not args.dry_run:
            for p in new_versions:
                if not db.has_version(p.version_num, p.platform, PLAN_CLASS):
                    raise AdminError("update_versions did not add %s %s for %s" % (APP, p.version, p.platform))
    for p in new_versions:
        _step(args.dry_run, out, "deprecate %s versions before %s for %s" % (APP, p.version, p.platform),
                 lambda p=p: db.deprecate_older(p.version_num, p.platform, PLAN_CLASS))
    if new_versions and not args.dry_run:
        touch_reread(project, out)
    access = web_access.needed(project)
    if access:
        _step(args.dry_run, out, access, lambda: web_access.grant(project), kind="file")
    if daemons_added and project.running():
        run_tool(["python3", "bin/start"])
    if not args.dry_run:
        out.write("installed: %s\n" % ", ".join("%s %s" % (p.platform, p.version) for p in usable))
    return 0


def _step(dry_run: bool, out, what: str, step, kind: str = "database"):
    if dry_run:
        out.write("%s: %s\n" % (kind, what))
    else:
        step()


def touch_reread(project: Project, out=None, timeout: float = 60, poll: float = 0.2):
    """The feeder keeps the versions in shared memory; this file makes it
    read them again. While it re-reads, a scheduler request finds no
    version at all and the host is told to come back in a day, so a running
    project's install returns only once the feeder has removed the file."""
    trigger = project.path("reread_db")
    open(trigger, "a").close()
    if not project.running():
        return
    deadline = time.monotonic() + timeout
    while os.path.exists(trigger):
        if time.monotonic() > deadline:
            if out:
                out.write("the feeder has not re-read the versions yet (is it running?)\n")
            return
        time.sleep(poll)
