"""The whole project server: MariaDB, the project, Apache and the daemons,
set up the way docs/admin.md tells an administrator to.

The task's application is `taskscope`, non-CPU-intensive, from the release
package; the observed application is `crunch`, the e2e worker. The task's
results are checked by script_validator with record_check and taken in by
script_assimilator with taskscope-report ingest.
"""

import os
import secrets
import shutil
import subprocess
import tempfile
from typing import Dict, List, Optional

from project import App, Project
from services import Apache, MariaDB

PROJECT_HOST = "boinc.server.test"
DB_PORT = 3306
TASK_OUTPUT_LIMIT = 100_000_000
# Result states of BOINC's database (db/boinc_db_types.h).
SERVER_STATE_IN_PROGRESS = 4
SERVER_STATE_OVER = 5
OUTCOME_SUCCESS = 1
VALIDATE_STATE_VALID = 1
VALIDATE_STATE_INVALID = 2
ASSIMILATE_DONE = 2


def task_app(package_dir: str) -> App:
    """The release package as one version: every file but app_info.xml,
    which is for anonymous-platform hosts."""
    files = {name: os.path.join(package_dir, name) for name in sorted(os.listdir(package_dir)) if name != "app_info.xml"}
    # Plan class nci, the scheduler's own for non-CPU-intensive versions:
    # 0.01 of a processor, so the client's CPU work runs beside the task.
    return App("taskscope", "taskscope", "1.00", files, non_cpu_intensive=True, plan_class="nci",
               output_bytes=TASK_OUTPUT_LIMIT)


def worker_app(worker: str) -> App:
    return App("crunch", "Crunch", "1.00", {"crunch_1.00_x86_64-pc-linux-gnu": worker})


class Server:
    def __init__(self, work_dir: str, boinc_src: str):
        self.work_dir = work_dir
        # The web server's user must reach the project: a directory of its
        # own under /tmp, whatever the work directory's parents allow.
        self.root = tempfile.mkdtemp(prefix="taskscope-server-")
        os.chmod(self.root, 0o755)
        self.db = MariaDB(self.root, DB_PORT)
        self.project = Project(self.root, boinc_src, self.db, PROJECT_HOST)
        self.apache: Optional[Apache] = None
        self.report_db = os.path.join(work_dir, "report.sqlite")
        self.task: Optional[App] = None
        self.worker: Optional[App] = None

    @property
    def url(self) -> str:
        return self.project.master_url

    def start(self, package_dir: str, worker: str, record_check: str, report: str, assimilate: str):
        self.db.start()
        p = self.project
        p.make()
        p.keep_result_files()
        p.install_tool(record_check, "record_check")
        p.install_tool(report, "taskscope-report")
        p.install_tool(assimilate, "taskscope_assimilate")
        p.add_daemons([
            'script_validator -d 3 --app taskscope --init_script "record_check files"',
            'script_assimilator -d 3 --app taskscope --script "taskscope_assimilate wu_id files"',
        ])
        # The hook takes the report database from this file (script_assimilator
        # passes the hook nothing but the work unit's id and file names).
        with open(p.path("taskscope_report_db"), "w") as f:
            f.write(self.report_db + "\n")
        os.chmod(p.path("taskscope_report_db"), 0o600)
        self.task, self.worker = task_app(package_dir), worker_app(worker)
        p.add_apps([self.task, self.worker])
        self.apache = Apache(self.root, p.httpd_conf())
        self.apache.start()
        p.start()

    def start_bare(self, worker: str, other_daemons: bool = False):
        """What an administrator has before taskscope-admin: the project made,
        its other application (crunch) added, the web server and the
        daemons running. With other_daemons, crunch has its own
        script_validator and script_assimilator under their default names
        (as many projects validate and assimilate with scripts), and the
        file deleter keeps uploaded outputs for the checks."""
        self.db.start()
        p = self.project
        p.make()
        self.worker = worker_app(worker)
        if other_daemons:
            for name in ("crunch_check", "crunch_assimilate"):
                with open(p.path("bin", name), "w") as f:
                    f.write("#!/bin/sh\nexit 0\n")
                os.chmod(p.path("bin", name), 0o755)
            p.add_daemons(['script_validator -d 3 --app crunch --init_script "crunch_check files"',
                           'script_assimilator -d 3 --app crunch --script "crunch_assimilate files"'])
            p.keep_result_files()
        p.add_apps([self.worker])
        self.apache = Apache(self.root, p.httpd_conf())
        self.apache.start()
        p.start()

    def stage_worker_version(self, version: str):
        """A new version of crunch staged in apps/, as an administrator leaves
        one before publishing it: no signature, not in the database."""
        target = self.project.path("apps", "crunch", version, "x86_64-pc-linux-gnu")
        os.makedirs(target)
        name = "crunch_%s_x86_64-pc-linux-gnu" % version
        shutil.copy(self.worker.files["crunch_1.00_x86_64-pc-linux-gnu"], os.path.join(target, name))
        with open(os.path.join(target, "version.xml"), "w") as f:
            f.write("<version>\n  <file>\n    <physical_name>%s</physical_name>\n    <main_program/>\n"
                    "  </file>\n</version>\n" % name)

    def protect_ops(self) -> str:
        """The password make_project's html/ops/.htaccess asks for (user
        admin); returned for the checks that open the pages."""
        p = self.project
        password = secrets.token_hex(8)
        subprocess.run(["htpasswd", "-cb", p.path("html", "ops", ".htpasswd"), "admin", password],
                       check=True, capture_output=True)
        return password

    def stop(self):
        """Daemons, web server, database, each by its pid; the logs are kept
        in the work directory, the rest removed."""
        try:
            self.project.stop()
        finally:
            try:
                if self.apache:
                    self.apache.stop()
            finally:
                self.db.stop()
                self._keep_logs()
                shutil.rmtree(self.root, ignore_errors=True)

    def _keep_logs(self):
        target = os.path.join(self.work_dir, "server-logs")
        p = self.project
        for source in [p.path("log_" + p.host), self.apache.dir if self.apache else None, p.log, self.db.log]:
            if source and os.path.exists(source):
                name = os.path.basename(source)
                if os.path.isdir(source):
                    shutil.copytree(source, os.path.join(target, name), dirs_exist_ok=True)
                else:
                    os.makedirs(target, exist_ok=True)
                    shutil.copyfile(source, os.path.join(target, name))

    # ---- work and its progress ------------------------------------------

    def create_task_work(self, wu_name: str, seconds: int, cycles: int):
        self.project.create_work(self.task, wu_name, "-p 31416 -c %d -n %d" % (seconds, cycles))

    def create_worker_work(self, wu_name: str, seconds: float, megabytes: int = 16, crash_after: float = -1,
                           limits: Optional[Dict[str, float]] = None):
        """`limits`: the work unit's own rsc_fpops_est, rsc_fpops_bound,
        rsc_memory_bound, rsc_disk_bound (by those names), in place of the
        template's."""
        command = "--seconds %g --megabytes %d --output-kib 8" % (seconds, megabytes)
        if crash_after >= 0:
            command += " --crash-after %g" % crash_after
        self.project.create_work(self.worker, wu_name, command, limits)

    def results(self, app: App) -> List[dict]:
        rows = self.project.rows(
            "SELECT r.id, r.name, w.name, r.hostid, r.server_state, r.outcome, r.validate_state, "
            "w.canonical_resultid, w.assimilate_state, r.cpu_time, r.elapsed_time FROM result r "
            "JOIN workunit w ON r.workunitid = w.id "
            "JOIN app a ON r.appid = a.id WHERE a.name = '%s' ORDER BY r.id" % app.name)
        keys = ["id", "name", "wu", "hostid", "server_state", "outcome", "validate_state", "canonical", "assimilate_state",
                "cpu_time", "elapsed_time"]
        kinds = {"name": str, "wu": str, "cpu_time": float, "elapsed_time": float}
        return [{k: kinds.get(k, int)(v) for k, v in zip(keys, row)} for row in rows]

    def stderr_of(self, result_id: int) -> str:
        """The standard error the client returned with a result."""
        rows = self.project.rows("SELECT stderr_out FROM result WHERE id = %d" % result_id)
        # The database client writes a line feed inside a value as \n.
        return rows[0][0].replace("\\n", "\n") if rows else ""

    def sent(self, wu_names: List[str]) -> bool:
        """Whether every one of these work units has a result out on a host."""
        names = ",".join("'%s'" % n for n in wu_names)  # the harness's own names
        rows = self.project.rows("SELECT COUNT(*) FROM result r JOIN workunit w ON r.workunitid = w.id "
                                 "WHERE w.name IN (%s) AND r.server_state = %d" % (names, SERVER_STATE_IN_PROGRESS))
        return int(rows[0][0]) == len(wu_names)

    def task_results_done(self, count: int) -> bool:
        """`count` task results over: validated (or not) and their work units assimilated."""
        done = [r for r in self.results(self.task)
                if r["server_state"] == SERVER_STATE_OVER and r["assimilate_state"] == ASSIMILATE_DONE]
        return len(done) >= count
