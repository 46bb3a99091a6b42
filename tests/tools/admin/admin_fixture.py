"""A project directory in a temporary folder, made from the fixtures (the
files make_project writes, with comments, unknown elements and another
application), release packages, a server package, and stand-ins for the
database and BOINC's tools, so that the commands' file edits run without
MySQL."""

import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ADMIN = os.path.join(HERE, "..", "..", "..", "tools", "admin")
FIXTURES = os.path.join(HERE, "fixtures")
sys.dont_write_bytecode = True
sys.path.insert(0, ADMIN)

from taskscope_admin import cli, cron  # noqa: E402
from taskscope_admin.changes import Runner  # noqa: E402
from taskscope_admin.hosts import HostFacts  # noqa: E402

LINUX_PC = dict(os_name="Linux Debian", os_version="Debian GNU/Linux 12 (bookworm) [6.1.0-18-amd64|libc 2.36]",
                p_vendor="GenuineIntel", p_model="Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz [Family 6 Model 142 Stepping 10]")


class FakeDatabase:
    """The project's database as the commands see it."""

    def __init__(self):
        self.app = None
        self.nci = False
        self.versions_in = set()     # (version_num, platform, plan class)
        self.deprecated = []         # each deprecation asked for
        self.off = set()             # (version_num, platform) deprecated
        self.hosts = {}              # id -> (name, user, team, active)
        self.users = {"alice": 1}
        self.teams = {"crew": 7}
        self.pending = {}
        self.facts = {}              # id -> HostFacts fields (default: a Linux PC)
        self.own_tables = False
        self.expirable = []
        self.sent = {}               # id -> last task sent
        self.expired = set()
        self.states = {}

    def app_id(self, name="taskscope"):
        return self.app

    def non_cpu_intensive(self, name="taskscope"):
        return self.nci

    def set_non_cpu_intensive(self, name="taskscope"):
        self.nci = True

    def has_version(self, num, platform, plan_class):
        return (num, platform, plan_class) in self.versions_in

    def deprecate_older(self, num, platform, plan_class):
        self.deprecated.append((num, platform))
        self.off |= {(n, p) for n, p, _ in self.versions_in if p == platform and n < num}

    def deprecate_all(self):
        self.deprecated.append("all")
        self.off |= {(n, p) for n, p, _ in self.versions_in if isinstance(n, int)}

    def make_current(self, num, platform, plan_class):
        self.deprecated.append(("current", num, platform))
        self.off.discard((num, platform))

    def all_hosts(self):
        return sorted(self.hosts)

    def active_hosts(self, days, now):
        return sorted(h for h, v in self.hosts.items() if v[3])

    def host(self, name):
        return sorted(h for h, v in self.hosts.items() if str(h) == name or v[0] == name)

    def user_hosts(self, name):
        if name not in self.users:
            return None
        return sorted(h for h, v in self.hosts.items() if v[1] == self.users[name])

    def team_hosts(self, name):
        if name not in self.teams:
            return None
        return sorted(h for h, v in self.hosts.items() if v[2] == self.teams[name])

    def host_facts(self, ids):
        return [HostFacts(h, **self.facts.get(h, LINUX_PC)) for h in sorted(set(ids))]

    def current_platforms(self):
        return {p for num, p, _ in self.versions_in if isinstance(num, int) and (num, p) not in self.off}

    def pending_hosts(self):
        return dict(self.pending)

    def versions(self):
        ours = sorted((p, plan, num) for num, p, plan in self.versions_in if isinstance(num, int))
        return [(p, plan, num, int((num, p) in self.off), 10 + i) for i, (p, plan, num) in enumerate(ours)]

    def task_counts(self):
        return {}

    def hosts_measured(self, since):
        return len([h for h, t in self.sent.items() if t >= since])

    def prepare(self):
        self.own_tables = True

    def prepared(self):
        return self.own_tables

    def drop_own(self):
        self.own_tables = False

    def expire_unsent(self, now):
        return list(self.expirable)

    def delete_finished_assignments(self):
        return 0

    def last_sent(self):
        return dict(self.sent)

    def record_sent(self, sent):
        self.sent.update(sent)
        self.expired -= set(sent)

    def mark_expired(self, hosts):
        self.expired.update(hosts)

    def expired_hosts(self):
        return set(self.expired)

    def state(self, name):
        return self.states.get(name)

    def set_state(self, name, value):
        self.states[name] = value


class FakeRunner(Runner):
    """BOINC's tools recorded, not run; xadd and update_versions do what
    they would to the fake database."""

    def __init__(self, project_dir, env, dry_run, out, db, log):
        super().__init__(project_dir, env, dry_run, out)
        self.db = db
        self.log = log
        self.fail_tools = FakeRunner.fail_tools

    fail_tools = set()

    def __call__(self, command, stdin=None, cwd=None):
        if self.dry_run:
            return super().__call__(command, stdin, cwd)
        self.log.append((command, stdin))
        name = os.path.basename(command[-1] if command[0] == "php" else command[0])
        if name in self.fail_tools:
            return super().__call__(["sh", "-c", "echo %s broke >&2; exit 3" % name])
        if name == "xadd":
            self.db.app = 3
        elif name == "update_versions":
            # What the validator was when the versions went out.
            checker = os.path.join(self.dir, "bin", "record_check")
            self.db.record_check_at_publish = None
            if os.path.exists(checker):
                with open(checker) as f:
                    self.db.record_check_at_publish = f.read()
            # Every version staged in the folder it runs in, of every application.
            apps = os.path.join(cwd or self.dir, "apps")
            for app in os.listdir(apps):
                for version in os.listdir(os.path.join(apps, app)):
                    for platform in os.listdir(os.path.join(apps, app, version)):
                        major, minor = version.split(".")
                        plat, plan = platform.split("__")
                        self.db.versions_in.add((int(major) * 100 + int(minor), plat, plan)
                                                if app == "taskscope" else (app, version, platform))
        elif name == "taskscope-report" and command[1] == "ingest":
            db = command[command.index("--db") + 1]
            if not os.path.exists(db):  # as SQLite makes it under a umask of 022
                os.close(os.open(db, os.O_WRONLY | os.O_CREAT, 0o644))
                os.chmod(db, 0o644)
        elif name == "taskscope-report" and command[1] == "html":
            write(command[command.index("-o") + 1], "<html></html>\n")
        elif name == "sign_executable":
            return "signature of %s\n" % os.path.basename(command[1])
        return ""


class AdminTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="taskscope-admin-test-")
        self.project = os.path.join(self.tmp, "project")
        os.makedirs(os.path.join(self.project, "bin"))
        os.makedirs(os.path.join(self.project, "keys"))
        os.makedirs(os.path.join(self.project, "templates"))
        # What update_versions reads of the web folder, and html/ops/ with
        # the password make_project prepares there.
        self.put("html/inc/boinc_db.inc", "<?php\n")
        self.put("html/ops/.htaccess", "AuthName \"scope\"\nAuthType Basic\nAuthUserFile %s\nrequire valid-user\n"
                 % os.path.join(self.project, "html", "ops", ".htpasswd"))
        self.put("html/ops/.htpasswd", "admin:$apr1$salt$hash\n")
        os.makedirs(os.path.join(self.project, "html", "user"))
        for name in ("config.xml", "project.xml"):
            with open(os.path.join(FIXTURES, "project", name)) as f:
                text = f.read().replace("KEYDIR", os.path.join(self.project, "keys"))
            with open(os.path.join(self.project, name), "w") as f:
                f.write(text)
        self.original = {n: self.read(n) for n in ("config.xml", "project.xml")}
        self.put("keys/code_sign_private", "key\n")
        self.server = os.path.join(self.tmp, "server")
        shutil.copytree(ADMIN, self.server, ignore=shutil.ignore_patterns("__pycache__"))
        for tool in ("taskscope-report", "record_check", "taskscope_assimilate"):
            write(os.path.join(self.server, tool), "#!/bin/sh\n# %s\n" % tool)
        self.releases = os.path.join(self.tmp, "dist")
        for platform in ("x86_64-pc-linux-gnu", "arm-unknown-linux-gnueabihf", "riscv64-unknown-linux-gnu"):
            self.release("1.00", platform)
        self.db = FakeDatabase()
        self.commands = []
        # cron as the project's owner sees it: a crontab command that shows
        # this file, and system crontabs of the test's own.
        self.crontab = os.path.join(self.tmp, "owner.crontab")
        fake = os.path.join(self.tmp, "fake-crontab")
        write(fake, '#!/bin/sh\n[ -f %s ] && exec cat %s\necho "no crontab for $3" >&2\nexit 1\n'
              % (self.crontab, self.crontab))
        self.cron_d = os.path.join(self.tmp, "cron.d")
        os.makedirs(self.cron_d)
        # make_project's bin/start, cron's PATH with a python for it, and a
        # process list where a cron daemon runs.
        self.put("bin/start", "#!/usr/bin/env python\n")
        self.cron_path = os.path.join(self.tmp, "cron-path")
        write(os.path.join(self.cron_path, "python"), "#!/bin/sh\n")
        self.proc = os.path.join(self.tmp, "proc")
        write(os.path.join(self.proc, "1", "comm"), "systemd\n")
        write(os.path.join(self.proc, "412", "comm"), "cron\n")
        self.saved_cron = cron.CRONTAB, cron.SYSTEM_CRONTABS, cron.CRON_PATH, cron.PROC
        cron.CRONTAB, cron.SYSTEM_CRONTABS = fake, [os.path.join(self.tmp, "crontab"), self.cron_d]
        cron.CRON_PATH, cron.PROC = self.cron_path, self.proc

    def tearDown(self):
        cron.CRONTAB, cron.SYSTEM_CRONTABS, cron.CRON_PATH, cron.PROC = self.saved_cron
        shutil.rmtree(self.tmp, ignore_errors=True)

    def release(self, version, platform, folder=None):
        d = os.path.join(folder or self.releases, "taskscope_%s_%s" % (version, platform))
        os.makedirs(d)
        program = "taskscope_%s_%s" % (version, platform)
        write(os.path.join(d, program), "program %s\n" % version)
        write(os.path.join(d, "version.xml"), "<version><file><physical_name>%s</physical_name>"
                                              "<main_program/></file></version>\n" % program)
        write(os.path.join(d, "app_info.xml"), "<app_info/>\n")

    def read(self, name):
        with open(os.path.join(self.project, name)) as f:
            return f.read()

    def put(self, name, text):
        write(os.path.join(self.project, name), text)

    def admin(self, *argv, out=None):
        """(exit status, stdout, stderr) of taskscope-admin ARGV, with the
        fake database and tools; stdout "" when written to out."""
        given = out
        out, err = out or io.StringIO(), io.StringIO()
        original_runner = cli.Runner
        cli.Runner = lambda d, env, dry, o: FakeRunner(d, env, dry, o, self.db, self.commands)
        try:
            with contextlib.redirect_stderr(err):
                try:
                    status = cli.main(list(argv), db_factory=lambda project: self.db, out=out)
                except SystemExit as e:  # the command line refused
                    status = e.code
        finally:
            cli.Runner = original_runner
        return status, "" if given else out.getvalue(), err.getvalue()

    def install(self, *extra, packages=None, server=None):
        return self.admin("install", self.project, "--packages", packages or self.releases,
                          "--server-package", server or self.server, *extra)

    def project_files(self):
        """Every file of the project (path -> bytes), the lock file aside."""
        found = {}
        for root, _, files in os.walk(self.project):
            for n in files:
                if n != "taskscope-admin.lock":
                    path = os.path.join(root, n)
                    with open(path, "rb") as f:
                        found[os.path.relpath(path, self.project)] = f.read()
        return found

    def expected(self, name):
        with open(os.path.join(FIXTURES, "expected", name)) as f:
            return f.read().replace("KEYDIR", os.path.join(self.project, "keys")).replace("PROJECT", self.project)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
