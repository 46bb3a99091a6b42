"""A step that fails: exit status 1, one line that says what failed and what
was changed before it, config.xml untouched (it changes last), and a second
install completes the first. And publish: only behind html/ops's password,
one at a time."""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from admin_fixture import ADMIN, AdminTest, FakeRunner
from taskscope_admin import cli, locks


class DatabaseGone(Exception):
    """What MySQLdb raises when the server goes away mid-query."""


DatabaseGone.__module__ = "MySQLdb._exceptions"


class InstallFailureTest(AdminTest):
    def tearDown(self):
        FakeRunner.fail_tools = set()
        super().tearDown()

    def check_failed(self, status, err, says):
        self.assertEqual(status, 1, err)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        for words in says:
            self.assertIn(words, err)
        self.assertNotIn("Traceback", err)
        self.assertEqual(self.read("config.xml"), self.original["config.xml"])

    def test_table(self):
        def tool_fails(name):
            FakeRunner.fail_tools = {name}

        def database_gone():
            def gone(*_):
                raise DatabaseGone(2006, "MySQL server has gone away")
            self.db.set_non_cpu_intensive = gone

        cases = [
            ("xadd fails", lambda: tool_fails("xadd"), ["bin/xadd failed: sh failed (exit status 3): xadd broke",
                                                          "changed before it: staging", "project.xml",
                                                          "run install again"]),
            ("update_versions fails", lambda: tool_fails("update_versions"),
             ["bin/update_versions failed", "update_versions broke"]),
            ("database gone", database_gone,
             ["non_cpu_intensive = 1 failed: the project's database: MySQL server has gone away"]),
        ]
        for name, break_it, says in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                break_it()
                status, out, err = self.install()
                self.check_failed(status, err, says)
                # Mended, a second install completes the first.
                FakeRunner.fail_tools = set()
                self.db.set_non_cpu_intensive = lambda: setattr(self.db, "nci", True)
                status, out, err = self.install()
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(self.read("config.xml"), self.expected("config.xml"))

    def test_php_not_installed(self):
        FakeRunner.fail_tools = {"xadd"}
        original = FakeRunner.__call__

        def no_php(runner, command, stdin=None, cwd=None):
            if command[0] == "php":
                runner.env = dict(runner.env, PATH="/nonexistent")
                return super(FakeRunner, runner).__call__(command, stdin, cwd)
            return original(runner, command, stdin, cwd)
        FakeRunner.__call__ = no_php
        try:
            status, _, err = self.install()
        finally:
            FakeRunner.__call__ = original
        self.check_failed(status, err, ["php is not installed or not found (Debian: apt-get install php-cli"])

    def test_bad_database_port(self):
        self.put("config.xml", self.original["config.xml"].replace("127.0.0.1:3306", "127.0.0.1:33o6"))
        before = self.project_files()
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            status = cli.main(["status", self.project], out=io.StringIO())  # the real database module
        err = err.getvalue()
        self.assertEqual(status, 2, err)
        self.assertIn("<db_host>", err)
        self.assertEqual(len(err.strip().splitlines()), 1)
        self.assertEqual(self.project_files(), before)

    @unittest.skipUnless(os.geteuid() == 0, "needs another user")
    def test_lock_file_made_by_root_serves_the_projects_user(self):
        """cron runs as the project's user; an administrator ran as root first."""
        folder = tempfile.mkdtemp(prefix="taskscope-lock-")
        try:
            os.chmod(folder, 0o755)
            locks.hold(folder, "measure").close()
            self.assertEqual(os.stat(os.path.join(folder, locks.LOCK_FILE)).st_uid, 0)
            # nobody may not enter the checkout (a clone in a 0700 home): it
            # imports a copy of the package from a folder it can read.
            program = os.path.join(folder, "program")
            shutil.copytree(os.path.join(ADMIN, "taskscope_admin"), os.path.join(program, "taskscope_admin"),
                            ignore=shutil.ignore_patterns("__pycache__"))
            subprocess.run(["chmod", "-R", "a+rX", program], check=True)
            code = "import sys; sys.path.insert(0, %r); from taskscope_admin import cli, locks; locks.hold(%r, 'measure')" \
                   % (program, folder)
            done = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   sys.executable, "-B", "-c", code], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
        finally:
            subprocess.run(["rm", "-rf", folder])


class PublishTest(AdminTest):
    def setUp(self):
        super().setUp()
        self.install()
        self.put("taskscope-report.sqlite", "")  # the assimilator made it with the first result
        self.commands.clear()

    def tearDown(self):
        FakeRunner.fail_tools = set()
        super().tearDown()

    def test_before_the_first_result(self):
        """cron's first publish comes before any result: a page that says
        so, and the address it is served at."""
        os.remove(os.path.join(self.project, "taskscope-report.sqlite"))
        status, out, err = self.admin("publish", self.project)
        self.assertEqual((status, err), (0, ""))
        page = os.path.join(self.project, "html", "ops", "taskscope", "index.html")
        self.assertEqual(out, "report: %s (no result has come back yet: the report database is made with the "
                              "first)\nopen: http://boinc.example.org/scope_ops/taskscope/index.html\n" % page)
        self.assertIn("No result of the task has come back yet", self.read("html/ops/taskscope/index.html"))
        self.assertEqual(self.commands, [])
        self.assertFalse(os.path.exists(os.path.join(self.project, "taskscope-report.sqlite")))

    def test_database_that_cannot_be_read_fails(self):
        """A report database that is there but cannot be read, or whose
        folder is missing: exit 1, and no empty page folder left."""
        FakeRunner.fail_tools = {"taskscope-report"}
        status, out, err = self.admin("publish", self.project)
        self.assertEqual(status, 1, err)
        self.assertIn("taskscope-report broke", err)
        self.assertFalse(os.path.exists(os.path.join(self.project, "html", "ops", "taskscope")))
        FakeRunner.fail_tools = set()
        self.put("taskscope_report_db", os.path.join(self.tmp, "gone", "report.sqlite") + "\n")
        status, out, err = self.admin("publish", self.project)
        self.assertEqual(status, 1, err)
        self.assertIn("its folder %s does not exist" % os.path.join(self.tmp, "gone"), err)
        self.assertFalse(os.path.exists(os.path.join(self.project, "html", "ops", "taskscope")))

    def test_only_behind_the_password(self):
        os.remove(os.path.join(self.project, "html", "ops", ".htpasswd"))
        status, out, err = self.admin("publish", self.project)
        self.assertEqual(status, 2)
        self.assertEqual(len(err.strip().splitlines()), 1)
        self.assertIn("publish stopped: html/ops/ is not protected", err)
        self.assertIn("htpasswd -c", err)
        self.assertEqual(self.commands, [])
        os.remove(os.path.join(self.project, "html", "ops", ".htaccess"))
        status, out, err = self.admin("publish", self.project)
        self.assertIn("no .htaccess", err)
        # Elsewhere is the administrator's choice, said plainly.
        status, out, err = self.admin("publish", self.project, "--out", os.path.join(self.tmp, "pages"))
        self.assertEqual((status, err), (0, ""))
        self.assertIn("does not protect it", out)

    def test_ingest_makes_a_private_database(self):
        """The report database holds the volunteers' host data."""
        db = os.path.join(self.project, "taskscope-report.sqlite")
        os.remove(db)
        status, out, err = self.admin("publish", self.project, "--ingest")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(os.stat(db).st_mode & 0o777, 0o640)

    def test_one_at_a_time(self):
        held = locks.hold(self.project, "publish", locks.PUBLISH_LOCK_FILE)
        try:
            status, out, err = self.admin("publish", self.project)
        finally:
            held.close()
        self.assertEqual(status, 2)
        self.assertIn("another publish is running", err)
        self.assertEqual(self.commands, [])
        status, out, err = self.admin("publish", self.project)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(any("html" in c for c, _ in self.commands))


@unittest.skipUnless(os.geteuid() == 0, "needs another user")
class WithoutRightsTest(AdminTest):
    """A user without the project's rights is told what could not be read or
    written, and whom to run the command as."""

    def as_nobody(self, code):
        done = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", sys.executable, "-B",
                               "-c", "import sys; sys.path.insert(0, %r); %s" % (ADMIN, code)],
                              capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr

    def test_says_what_it_could_not_read(self):
        self.install()
        os.chmod(self.tmp, 0o755)
        log = os.path.join(self.project, "log_server1", "taskscope_assimilator.log")
        os.makedirs(os.path.dirname(log))
        with open(log, "w") as f:
            f.write("taskscope-report: ingest failed\n")
        os.chmod(log, 0o600)
        locks.hold(self.project, "publish", locks.PUBLISH_LOCK_FILE).close()
        os.chmod(os.path.join(self.project, locks.PUBLISH_LOCK_FILE), 0o664)
        project = "Project(%r)" % self.project
        cases = [
            ("status's assimilator log", "from taskscope_admin import status; from taskscope_admin.project import "
             "Project; print(status.last_ingest_error(%s))" % project,
             "unknown: cannot read %s (permission denied; run it as root)\n" % log),
            ("the owner's crontab", "from taskscope_admin import cron; from taskscope_admin.project import Project; "
             "print(cron.report(%s))" % project, "cron: cannot read the crontab of root (run it as root); "),
            ("publish: where the report database is", "from taskscope_admin import cli; "
             "sys.exit(cli.main(['publish', %r]))" % self.project,
             "taskscope-admin: publish failed: %s: permission denied (run it as root)\n"
             % os.path.join(self.project, "taskscope_report_db")),
            ("publish: the report database", "import os; from taskscope_admin import cli; "
             "sys.exit(cli.main(['publish', %r]))" % self.project,
             "taskscope-admin: publish cannot write %s (permission denied): run it as root\n"
             % os.path.join(self.project, "taskscope-report.sqlite")),
        ]
        for name, code, says in cases:
            with self.subTest(name):
                if name == "publish: the report database":
                    os.chmod(os.path.join(self.project, "taskscope_report_db"), 0o644)
                    db = os.path.join(self.project, "taskscope-report.sqlite")
                    with open(db, "w"):
                        pass
                    os.chmod(db, 0o640)
                status, out, err = self.as_nobody(code)
                self.assertIn(says, out + err)
                self.assertNotIn("Traceback", err)


if __name__ == "__main__":
    unittest.main()
