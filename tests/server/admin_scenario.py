"""The administrator's path: after make_project and the web server, nothing
but taskscope-admin, in a project that already runs another application
with its own script_validator and script_assimilator and has a version of
it staged, not published. install into the running project (the other
application's daemons keep running, its staged version stays unpublished),
two hosts attached beside two that cannot run the task (away for 100 days,
a Mac), publish before any result (a page that says so, at the address
publish prints), measure --active-days 7 (one task each for the two,
validated and assimilated, their output gone from the hosts once
reported), a second measure while the first round is out (sends nothing),
publish (a page of both hosts), install of a newer version, a round in
which one host's task passes its deadline unsent (cancelled, the host
measured again), root's crontab line run as cron runs it (the periodic
measure and publish), status, uninstall (the project's other application
goes on; status says so), install again (its versions current again, the
hosts measured before not sent the task again), and the first release
folder again (its other platform's version current again). install says
whether cron runs the project's bin/start --cron: the project owner's
crontab is kept in the run's mount namespace, and added by docs/admin.md's
own commands."""

import fcntl
import os
import re
import shlex
import shutil
import subprocess
import time
import urllib.request
from typing import Dict, List

from outputs import read, report_rows, task_output, uploaded_output
from records import Output
from sandbox import _alive, wait_for
from server import ASSIMILATE_DONE, OUTCOME_SUCCESS, SERVER_STATE_OVER, VALIDATE_STATE_VALID, Server

SERVER_STATE_UNSENT = 2
from volunteer import Volunteer

PLATFORM = "x86_64-pc-linux-gnu"
OTHER_PLATFORM = "windows_x86_64"   # a version no host here runs
ADMIN_DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "admin.md")
CYCLES, SECONDS = 4, 3


def read_if(path: str) -> str:
    """A file that may not be there yet."""
    return read(path) if os.path.exists(path) else ""


class AdminScenario:
    hosts = 2

    def __init__(self, args, server: Server):
        self.args = args
        self.server = server
        self.volunteers: List[Volunteer] = []
        self.problems: List[str] = []
        self.work = args.work_dir
        self.admin_log = os.path.join(self.work, "taskscope-admin.log")
        self.cron_daemon = None

    def set_up(self):
        self.private_crontabs()
        self.server.start_bare(self.args.worker, other_daemons=True)

    def private_crontabs(self):
        """The users' crontabs on a tmpfs of this run's mount namespace: the
        machine's own are neither read nor changed, and no cron daemon
        sees these."""
        spool = "/var/spool/cron/crontabs"
        if not os.path.isdir(spool):
            raise RuntimeError("%s is missing: cron is not installed (scripts/install-deps.sh installs it)" % spool)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1730,size=1m", "tmpfs", spool], check=True)
        shutil.chown(spool, group="crontab")

    # ---- the administrator's commands -------------------------------------

    def admin(self, *argv: str, expect: int = 0) -> str:
        """taskscope-admin from the server package, as the administrator runs it."""
        command = ["/usr/bin/python3", os.path.join(self.server_package, "taskscope-admin")] + list(argv)
        done = subprocess.run(command, capture_output=True, text=True,
                              env=dict(os.environ, PATH="/usr/sbin:/usr/bin:/sbin:/bin:" + os.environ.get("PATH", "")))
        with open(self.admin_log, "a") as log:
            log.write("%s $ taskscope-admin %s\n%s%s(exit %d)\n" % (time.strftime("%H:%M:%S"), " ".join(argv), done.stdout, done.stderr, done.returncode))
        if done.returncode != expect:
            raise RuntimeError("taskscope-admin %s: exit %d, want %d: %s%s"
                               % (argv[0], done.returncode, expect, done.stdout, done.stderr))
        return done.stdout

    def release_folder(self, version: str, platforms=(PLATFORM,)) -> str:
        """A release folder with packages of this version made from the
        x86_64 one, their program and manifests renamed (1.01 from 1.00;
        another platform's, for a platform no host here has)."""
        folder = os.path.join(self.work, "release-" + version)
        for platform in platforms:
            target = os.path.join(folder, "taskscope_%s_%s" % (version, platform))
            os.makedirs(target)
            old, new = "taskscope_1.00_" + PLATFORM, "taskscope_%s_%s" % (version, platform)
            for name in os.listdir(self.args.package):
                source = os.path.join(self.args.package, name)
                if name.endswith(".xml"):
                    with open(os.path.join(target, name), "w") as f:
                        f.write(read(source).replace(old, new))
                else:
                    shutil.copy2(source, os.path.join(target, name.replace(old, new)))
        return folder

    # ---- the run --------------------------------------------------------

    def execute(self) -> int:
        started = time.monotonic()
        p = self.server.project
        self.server_package = self.args.server_package
        report_db = os.path.join(self.work, "report.sqlite")
        try:
            self.server.stage_worker_version("1.01")
            other_daemons = self.other_daemons()
            said = self.admin("install", p.dir, "--packages", self.release_folder("1.00", (PLATFORM, OTHER_PLATFORM)),
                              "--report-db", report_db)
            self.check_cron_job(said)
            self.check_install_repeat()
            self.check_side_by_side(other_daemons)
            self.attach_hosts()
            self.add_hosts_that_cannot_run_it()
            self.admin("publish", p.dir, expect=2)  # html/ops/ has no password yet
            self.ops_password = self.server.protect_ops()
            self.check_publish_before_any_result(report_db)
            first = self.round(version=100)
            self.check_round(first, report_db)
            self.check_report_db_private(report_db)
            self.check_nothing_left_on_hosts()
            self.admin("publish", p.dir)
            self.check_page(first)
            self.admin("install", p.dir, "--packages", self.release_folder("1.01"))
            second = self.round(version=101, expire_one=True)
            self.check_new_version(second)
            self.check_assignments()
            self.run_cron_line()
            self.check_status()
            self.admin("uninstall", p.dir)
            self.check_uninstalled()
            if [pid for pid, _ in other_daemons if not _alive(pid)]:
                self.fail("the other application's daemons stopped after uninstall")
            self.check_install_after_uninstall()
            self.check_other_platforms_back()
            print("admin: install to uninstall in %.0fs" % (time.monotonic() - started))
        finally:
            for v in self.volunteers:
                v.close()
            if self.cron_daemon:
                self.cron_daemon.terminate()
                self.cron_daemon.wait(timeout=30)
            for problem in self.problems:
                print("FAIL: " + problem)
        if not self.problems:
            print("admin: all checks passed")
        return 1 if self.problems else 0

    def fail(self, text: str):
        self.problems.append(text)

    def check_install_repeat(self):
        """Again, once the project's cron job is in place: nothing changes,
        and install finds the job."""
        p = self.server.project
        before = read(p.path("config.xml")), read(p.path("project.xml"))
        said = self.admin("install", p.dir, "--packages", os.path.join(self.work, "release-1.00"))
        if (read(p.path("config.xml")), read(p.path("project.xml"))) != before:
            self.fail("a second install changed config.xml or project.xml")
        if not re.search(r"^already current, nothing changed: ", said, re.M):
            self.fail("a second install did not say it changed nothing: %s" % said.strip())
        if "cron: bin/start --cron runs from the crontab of root\n" not in said:
            self.fail("install did not find the cron job in root's crontab, or the cron daemon: %s" % said.strip())

    def check_cron_job(self, said: str):
        """Without a cron job, install gives the line to add; docs/admin.md's
        step, run as written, adds one that install then finds. A cron
        daemon of its own (which sees none of the machine's or this run's
        crontabs) runs from here on."""
        if "no cron job runs this project's bin/start --cron" not in said or \
                "add this line to the crontab of root (crontab -u root -e): " not in said:
            self.fail("install without a cron job said: %s" % said.strip())
        done = subprocess.run(["sh", "-euc", self.documented_cron_step()], text=True, capture_output=True)
        if done.returncode != 0:
            raise RuntimeError("docs/admin.md's cron step: %s" % done.stderr)
        self.cron_daemon = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "--", "sh", "-euc",
             "for d in /run /etc/cron.d /var/spool/cron/crontabs; do mount -t tmpfs tmpfs $d; done; "
             "mount --bind /dev/null /etc/crontab; exec /usr/sbin/cron -f"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def documented_cron_step(self) -> str:
        """The commands of docs/admin.md's cron step, for this project."""
        lines = read(ADMIN_DOC).splitlines()
        start = next(i for i, line in enumerate(lines) if line.startswith("6. Cron"))
        fence = next(i for i in range(start, len(lines)) if lines[i].strip().startswith("```"))
        end = next(i for i in range(fence + 1, len(lines)) if lines[i].strip().startswith("```"))
        return "\n".join(line.strip() for line in lines[fence + 1:end]).replace("/srv/projects/scope",
                                                                             self.server.project.dir) + "\n"

    def check_publish_before_any_result(self, report_db: str):
        """No result yet, so no report database: a page that says so, at
        the address publish prints, behind html/ops/'s password."""
        if os.path.exists(report_db):
            raise RuntimeError("the report database exists before any result")
        said = self.admin("publish", self.server.project.dir)
        url = "http://boinc.server.test/scope_ops/taskscope/index.html"
        if "no result has come back yet" not in said or "open: %s\n" % url not in said:
            self.fail("publish before any result said: %s" % said.strip())
        passwords = urllib.request.HTTPPasswordMgrWithDefaultRealm()
        passwords.add_password(None, url, "admin", self.ops_password)
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                             urllib.request.HTTPBasicAuthHandler(passwords))
        try:
            page = opener.open(url, timeout=20).read().decode("utf-8", "replace")
        except OSError as e:
            self.fail("the page at %s: %s" % (url, e))
            return
        if "No result of the task has come back yet" not in page:
            self.fail("the page at %s before any result: %s" % (url, page[:300]))

    def check_status(self):
        """Versions with the ids a rollback takes, the work by where it
        stands, the last round that sent beside the periodic one that did
        not; and a reader that closes the output early hears nothing."""
        p = self.server.project
        status = self.admin("status", p.dir)
        ids = dict((int(v), int(i)) for v, i in p.rows(
            "SELECT v.version_num, v.id FROM app_version v JOIN app a ON v.appid = a.id WHERE a.name = 'taskscope'"))
        for want in ("installed: yes", "cron: bin/start --cron runs from the crontab of root",
                     "version: %s 1.00 nci (app_version %d, deprecated)\n" % (PLATFORM, ids.get(100, 0)),
                     "version: %s 1.01 nci (app_version %d)\n" % (PLATFORM, ids.get(101, 0)),
                     "tasks: 0 waiting to be sent", "0 in progress, 4 reported (4 valid), 0 failed or timed out, "
                     "1 cancelled unsent\n", "last measure that sent tasks: "):
            if want not in status:
                self.fail("status lacks %r: %s" % (want, status))
        command = "set -o pipefail; /usr/bin/python3 %s status %s | true" % (
            shlex.quote(os.path.join(self.server_package, "taskscope-admin")), shlex.quote(p.dir))
        done = subprocess.run(["bash", "-c", command], capture_output=True, text=True)
        if (done.returncode, done.stderr) != (0, ""):
            self.fail("status into a closed pipe: exit %d: %s" % (done.returncode, done.stderr.strip()))

    def check_install_after_uninstall(self):
        """install puts the task back: its newest versions current again,
        and hosts can be chosen."""
        p = self.server.project
        said = self.admin("install", p.dir, "--packages", os.path.join(self.work, "release-1.01"))
        if "installed: %s 1.01 (current again)" % PLATFORM not in said:
            self.fail("install after uninstall said: %s" % said.strip())
        current = p.rows("SELECT v.version_num FROM app_version v JOIN app a ON v.appid = a.id "
                         "WHERE a.name = 'taskscope' AND v.deprecated = 0")
        if [int(r[0]) for r in current] != [101]:
            self.fail("current versions after install again: %s" % current)
        said = self.admin("measure", p.dir, "--active-days", "7", "--dry-run")
        if "would send the task to 2 hosts: " not in said:
            self.fail("measure --dry-run after install again said: %s" % said.strip())
        if "installed: yes" not in self.admin("status", p.dir):
            self.fail("status after install again does not say installed")

    def attach_hosts(self):
        for h in range(1, self.hosts + 1):
            v = Volunteer(os.path.join(self.work, "host%d" % h), "host%d" % h)
            self.volunteers.append(v)
            v.prepare()
            v.start_client()
            v.attach(self.server.url, "volunteer%d@server.test" % h)
        wait_for(lambda: self.count("SELECT COUNT(*) FROM host") == self.hosts, 120,
                 "the server to know both hosts", interval=1)

    def count(self, sql: str) -> int:
        return int(self.server.project.rows(sql)[0][0])

    def update_clients(self):
        for v in self.volunteers:
            v.boinccmd("--project", self.server.url, "update")

    def round(self, version: int, expire_one: bool = False) -> List[dict]:
        """measure --active-days 7, then twice more while the tasks are out
        (assigned, then sent): those send nothing. With expire_one, the
        first host's task passes its deadline unsent before the hosts ask:
        the next measure cancels it, and once the host has asked again, the
        next one sends it a new task. The
        round's results once they are validated and assimilated."""
        p = self.server.project
        before = self.count("SELECT IFNULL(MAX(id), 0) FROM workunit")
        measure = ["measure", p.dir, "--active-days", "7", "--cycles", str(CYCLES), "--cycle-seconds", str(SECONDS)]
        said = self.admin(*measure)
        if "no version for its platform (Darwin 1)" not in said:
            self.fail("measure did not pass over the Mac: %s" % said.strip())
        made = self.hosts
        if expire_one:
            late = self.count("SELECT MIN(target_id) FROM assignment WHERE workunitid > %d" % before)
            p.rows("UPDATE workunit w JOIN assignment s ON s.workunitid = w.id SET w.create_time = w.create_time "
                   "- w.delay_bound - 60 WHERE w.id > %d AND s.target_id = %d" % (before, late))
            cancelled_at = time.time()
            again = self.admin(*measure)
            if "cancelled 1 task no host took by its deadline" not in again or \
                    "passed over 1 host: away since its last task was made" not in again:
                self.fail("measure after a deadline passed unsent said: %s" % again.strip())
            cancelled = self.count("SELECT COUNT(*) FROM workunit WHERE id > %d AND error_mask & 16 <> 0" % before)
            if cancelled != 1:
                self.fail("%d task work units cancelled after one deadline passed" % cancelled)
            # The host returns: the next measure sends it a new task.
            self.update_clients()
            wait_for(lambda: self.count("SELECT rpc_time FROM host WHERE id = %d" % late) > cancelled_at, 60,
                     "host %d to ask for work again" % late, interval=1)
            back = self.admin(*measure)
            if not back.startswith("sent the task to 1 host: %d\n" % late):
                self.fail("measure once host %d was back said: %s" % (late, back.strip()))
            made += 1
        waiting = self.admin(*measure)
        self.update_clients()
        wait_for(lambda: any(r["server_state"] != SERVER_STATE_UNSENT for r in self.round_results(before)), 60,
                 "a task to be sent", interval=1)
        out = self.admin(*measure)
        found = self.count("SELECT COUNT(*) FROM workunit WHERE id > %d" % before)
        if found != made:
            self.fail("round of version %d: %d work units for %d hosts" % (version, found, self.hosts))
        for said in (waiting, out):
            if not said.startswith("sent the task to 0 hosts"):
                self.fail("a measure while the round was out said: %s" % said.strip())
        wait_for(lambda: len(self.round_results(before)) >= self.hosts and all(
            r["server_state"] == SERVER_STATE_OVER and r["assimilate_state"] == ASSIMILATE_DONE
            for r in self.round_results(before)), CYCLES * SECONDS + 150,
            "the round's results to be validated and assimilated", interval=2)
        return self.round_results(before)

    def round_results(self, after_wu: int) -> List[dict]:
        """The task's results of the work units made after this one."""
        rows = self.server.project.rows(
            "SELECT r.id, w.name, r.hostid, r.server_state, r.outcome, r.validate_state, w.assimilate_state, "
            "IFNULL(v.version_num, 0), r.name FROM result r JOIN workunit w ON r.workunitid = w.id "
            "JOIN app a ON r.appid = a.id LEFT JOIN app_version v ON r.app_version_id = v.id "
            "WHERE a.name = 'taskscope' AND w.id > %d ORDER BY r.id" % after_wu)
        keys = ["id", "wu", "hostid", "server_state", "outcome", "validate_state", "assimilate_state", "version", "name"]
        return [{k: (v if k in ("wu", "name") else int(v)) for k, v in zip(keys, row)} for row in rows]

    def host_ids(self) -> Dict[Volunteer, int]:
        ids = {}
        for v in self.volunteers:
            for project in v.client_state().iter("project"):
                if project.findtext("master_url") == self.server.url:
                    ids[v] = int(project.findtext("hostid", "0"))
        return ids

    def check_round(self, results: List[dict], report_db: str):
        ids = self.host_ids()
        for v, hostid in ids.items():
            mine = [r for r in results if r["hostid"] == hostid]
            if len(mine) != 1:
                self.fail("host %d ran %d tasks in the round: %s" % (hostid, len(mine), mine))
                continue
            r = mine[0]
            if (r["outcome"], r["validate_state"]) != (OUTCOME_SUCCESS, VALIDATE_STATE_VALID):
                self.fail("host %d's task %s: outcome %d, validate state %d" % (hostid, r["wu"], r["outcome"], r["validate_state"]))
            if not r["wu"].startswith("taskscope_%d_" % hostid):
                self.fail("host %d ran the work unit %s, made for another host" % (hostid, r["wu"]))
            self.check_output(r, hostid)
        report = report_rows(report_db)
        if sorted(report["hosts"]) != sorted(ids.values()):
            self.fail("report's hosts %s, server's %s" % (sorted(report["hosts"]), sorted(ids.values())))

    def check_output(self, result: dict, hostid: int):
        """The output as the server received it."""
        path = uploaded_output(self.server.project, result["name"])
        if not path:
            self.fail("host %d: no uploaded output of %s" % (hostid, result["name"]))
            return
        done = subprocess.run([self.args.record_check, path], capture_output=True, text=True)
        if done.returncode != 0:
            self.fail("record_check on host %d's output: %s" % (hostid, done.stdout))
        out = Output(read(path))
        credit = out.records("Credit_cycle")
        if not credit or credit[0][2] != str(CYCLES):
            self.fail("host %d: Credit_cycle records %s, want the work unit's %d cycles" % (hostid, credit, CYCLES))
        if {f[1] for f in out.records("hostid")} != {str(hostid)}:
            self.fail("host %d: hostid records %s" % (hostid, out.records("hostid")))

    def other_daemons(self):
        """The other application's daemons, running before install."""
        found = self.server.project.daemons_of("crunch")
        if len(found) != 2:
            self.fail("the other application runs %d daemons before install, want 2" % len(found))
        return found

    def check_side_by_side(self, other_daemons):
        p = self.server.project
        gone = [pid for pid, _ in other_daemons if not _alive(pid)]
        if gone:
            self.fail("install stopped the other application's daemons %s" % gone)
        ours = p.daemons_of("taskscope")
        names = sorted(os.path.basename(f) for _, f in ours)
        if names != ["taskscope_assimilator.pid", "taskscope_validator.pid"]:
            self.fail("taskscope's daemons after install: %s" % names)
        logs = [n for n in ("script_validator.log", "script_assimilator.log")
                if "--app taskscope" in read(p.path("log_" + p.host, n))]
        if logs:
            self.fail("taskscope's daemons log into the other application's %s" % logs)
        staged = self.count("SELECT COUNT(*) FROM app_version v JOIN app a ON v.appid = a.id "
                            "WHERE a.name = 'crunch' AND v.version_num = 101")
        if staged:
            self.fail("install published the other application's staged version 1.01")

    def add_hosts_that_cannot_run_it(self):
        """Two hosts as a real project has them: a Linux PC away for 100
        days, and a Mac that asked for work an hour ago."""
        p = self.server.project
        model = self.count("SELECT MIN(id) FROM host")
        day = 86400
        for new_id, seconds_ago, os_name, vendor in ((9001, 100 * day, None, None),
                                                     (9002, 3600, "Darwin", "Apple")):
            changes = "id = %d, rpc_time = UNIX_TIMESTAMP() - %d" % (new_id, seconds_ago)
            if os_name:
                changes += ", os_name = '%s', os_version = '22.6.0', p_vendor = '%s', p_model = 'Apple M2'" % (
                    os_name, vendor)
            p.rows("CREATE TEMPORARY TABLE h SELECT * FROM host WHERE id = %d; UPDATE h SET %s; "
                   "INSERT INTO host SELECT * FROM h; DROP TEMPORARY TABLE h" % (model, changes))
        if self.count("SELECT COUNT(*) FROM host WHERE id IN (9001, 9002)") != 2:
            raise RuntimeError("the two hosts that cannot run the task were not written")

    def check_nothing_left_on_hosts(self):
        """The output is not sticky: once its result is reported, the host
        keeps no output file of the task."""
        for v in self.volunteers:
            try:
                wait_for(lambda: task_output(v, "taskscope_") is None, 90,
                         "%s to delete the task's output" % v.name, interval=2)
            except TimeoutError:
                self.fail("%s keeps the task's output %s after its report" % (v.name, task_output(v, "taskscope_")))
        sent = self.count("SELECT COUNT(*) FROM workunit WHERE name LIKE 'taskscope\\_900_\\_%'")
        if sent:
            self.fail("%d tasks made for the hosts that cannot run it" % sent)

    def check_assignments(self):
        """After the rounds, at most one assignment row of the task per host."""
        most = self.count("SELECT IFNULL(MAX(n), 0) FROM (SELECT COUNT(*) n FROM assignment s JOIN workunit w "
                          "ON w.id = s.workunitid JOIN app a ON a.id = w.appid WHERE a.name = 'taskscope' "
                          "GROUP BY s.target_id) t")
        if most > 1:
            self.fail("a host has %d assignment rows of the task" % most)

    def check_page(self, results: List[dict]):
        page = self.server.project.path("html", "ops", "taskscope", "index.html")
        if not os.path.exists(page):
            self.fail("publish wrote no %s" % page)
            return
        found = re.search(r'"hosts":\s*(\d+)', read(page))
        if not found or int(found.group(1)) != self.hosts:
            self.fail("the report page's fleet counts %s hosts, want %d" % (found and found.group(1), self.hosts))

    def check_new_version(self, results: List[dict]):
        versions = sorted({r["version"] for r in results})
        if len(results) != self.hosts or versions != [101]:
            self.fail("after installing 1.01 the round ran versions %s on %d tasks" % (versions, len(results)))
        for v in self.volunteers:
            if not os.path.exists(os.path.join(v.project_dir(), "taskscope_1.01_" + PLATFORM)):
                self.fail("%s did not download the 1.01 program" % v.name)

    def run_cron_line(self):
        """root's crontab line, run as Debian's cron runs a job (sh -c, the
        environment cron gives it): bin/start --cron starts the periodic
        jobs of <tasks>. Every host was measured in this period: the
        measure sends nothing; publish writes the page."""
        p = self.server.project
        crontab = subprocess.run(["crontab", "-u", "root", "-l"], capture_output=True, text=True).stdout
        jobs = [line for line in crontab.splitlines() if "bin/start --cron" in line and not line.startswith("#")]
        if len(jobs) != 1:
            self.fail("root's crontab holds %d lines of bin/start --cron: %s" % (len(jobs), crontab))
            return
        command = jobs[0].split(None, 5)[5]
        done = subprocess.run(["/bin/sh", "-c", command], cwd="/root", capture_output=True, text=True,
                              env={"HOME": "/root", "LOGNAME": "root", "SHELL": "/bin/sh", "PATH": "/usr/bin:/bin"})
        with open(self.admin_log, "a") as log:
            log.write("%s $ (cron) %s\n%s%s(exit %d)\n" % (time.strftime("%H:%M:%S"), command, done.stdout, done.stderr,
                                                          done.returncode))
        if done.returncode != 0:
            self.fail("the crontab line %s: exit %d: %s" % (command, done.returncode, done.stderr.strip()))
            return
        outputs = {name: p.path("log_" + p.host, name) for name in ("taskscope_measure.out", "taskscope_publish.out")}
        try:
            wait_for(lambda: "sent the task to" in read_if(outputs["taskscope_measure.out"]) and
                     "report: " in read_if(outputs["taskscope_publish.out"]) and not self.admin_lock_held(), 90,
                     "the periodic measure and publish that bin/start --cron starts", interval=1)
        except TimeoutError:
            self.fail("bin/start --cron ran no periodic measure and publish: %s" % {
                n: read_if(path)[-300:] for n, path in outputs.items()})
            return
        if not read_if(outputs["taskscope_measure.out"]).startswith("sent the task to 0 hosts"):
            self.fail("the periodic measure said: %s" % read_if(outputs["taskscope_measure.out"]))
        self.check_assignments()

    def admin_lock_held(self) -> bool:
        with open(self.server.project.path("taskscope-admin.lock")) as f:
            try:
                fcntl.flock(f.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return True
        return False

    def check_report_db_private(self, report_db: str):
        """The assimilator made it: the volunteers' host data, the owner's
        and group's only."""
        mode = os.stat(report_db).st_mode & 0o777
        if mode != 0o640:
            self.fail("the report database the assimilator made has mode %o, want 640" % mode)

    def check_other_platforms_back(self):
        """After uninstall and the x86_64 1.01 folder, the 1.00 folder brings
        back the other platform's version, and leaves 1.01 current; hosts
        measured before the uninstall are not sent the task again."""
        p = self.server.project
        said = self.admin("install", p.dir, "--packages", os.path.join(self.work, "release-1.00"))
        if "%s 1.00 (current again)" % OTHER_PLATFORM not in said:
            self.fail("install of the 1.00 folder after 1.01 said: %s" % said.strip())
        current = sorted((r[0], int(r[1])) for r in p.rows(
            "SELECT pl.name, v.version_num FROM app_version v JOIN app a ON v.appid = a.id JOIN platform pl "
            "ON pl.id = v.platformid WHERE a.name = 'taskscope' AND v.deprecated = 0"))
        if current != sorted([(PLATFORM, 101), (OTHER_PLATFORM, 100)]):
            self.fail("current versions after the 1.00 folder: %s" % current)
        said = self.admin("measure", p.dir, "--every", "7", "--dry-run")
        if not said.startswith("would send the task to 0 hosts\n") or "passed over 2 hosts: measured in this period" \
                not in said:
            self.fail("measure --every 7 after uninstall and install said: %s" % said.strip())

    def check_uninstalled(self):
        p = self.server.project
        config = read(p.path("config.xml"))
        if "--app taskscope" in config or "taskscope-admin" in config:
            self.fail("config.xml still runs taskscope's daemons or jobs after uninstall")
        own = self.count("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                         "AND table_name LIKE 'taskscope\\_%'")
        if own:
            self.fail("uninstall left %d taskscope tables in the project's database" % own)
        live = self.count("SELECT COUNT(*) FROM app_version v JOIN app a ON v.appid = a.id "
                          "WHERE a.name = 'taskscope' AND v.deprecated = 0")
        if live:
            self.fail("%d taskscope versions not deprecated after uninstall" % live)
        status = self.admin("status", p.dir)
        if "installed: no: uninstalled" not in status:
            self.fail("status after uninstall: %s" % status)
        # The other application goes on: new crunch work is sent, run and reported.
        self.server.create_worker_work("crunch_after", 2)
        self.update_clients()
        try:
            wait_for(lambda: self.count("SELECT COUNT(*) FROM result r JOIN workunit w ON r.workunitid = w.id "
                                        "WHERE w.name = 'crunch_after' AND r.server_state = 5 AND r.outcome = 1") == 1,
                     120, "the crunch work after uninstall to come back", interval=2)
        except TimeoutError:
            self.fail("the project's other application stopped working after uninstall")
