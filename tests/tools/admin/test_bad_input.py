"""Bad input: one line on stderr, a non-zero exit status, and no change to
the project."""

import os
import unittest

from admin_fixture import LINUX_PC, AdminTest
from taskscope_admin import locks


class BadInputTest(AdminTest):
    def check_refused(self, argv, message):
        before = self.project_files()
        status, out, err = self.admin(*argv)
        self.assertNotEqual(status, 0)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertIn(message, err)
        self.assertEqual(self.project_files(), before)

    def test_table(self):
        def install(packages=None):
            return ["install", self.project, "--packages", packages or self.releases, "--server-package", self.server]

        def no_key():
            os.remove(os.path.join(self.project, "keys", "code_sign_private"))

        def bad_config():
            self.put("config.xml", self.original["config.xml"].replace("</tasks>", ""))

        def nothing():
            pass

        def only_riscv():
            self.only_riscv = os.path.join(self.tmp, "riscv")
            os.makedirs(self.only_riscv)
            os.rename(os.path.join(self.releases, "taskscope_1.00_riscv64-unknown-linux-gnu"),
                      os.path.join(self.only_riscv, "taskscope_1.00_riscv64-unknown-linux-gnu"))

        cases = [
            ("not a project", nothing, lambda: ["install", self.releases, "--packages", self.releases],
             "not a BOINC project"),
            ("config.xml does not parse", bad_config, install, "config.xml does not parse"),
            ("no package for the project's platforms", only_riscv, lambda: install(self.only_riscv), "no package in"),
            ("one package instead of the folder", nothing,
             lambda: install(os.path.join(self.releases, "taskscope_1.00_x86_64-pc-linux-gnu")),
             "is one package; give the folder that holds the packages: --packages /"),
            ("a folder without packages", nothing, lambda: install(self.project), "holds no package (folders"),
            ("no key and no signatures", no_key, install, "no code-signing key"),
            ("measure before install", nothing, lambda: ["measure", self.project, "--all"], "run taskscope-admin install"),
            ("measure of no hosts", nothing, lambda: ["measure", self.project], "name the hosts"),
            ("publish under html/user", nothing,
             lambda: ["publish", self.project, "--out", os.path.join(self.project, "html", "user", "r")], "html/user"),
        ]
        for name, prepare, argv, message in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                prepare()
                self.check_refused(argv(), message)

    def test_values_the_task_or_the_round_cannot_take(self):
        """-c and -n reach the task's command line (whole numbers, atoi),
        --every and --sample the periodic round's: exit 2, nothing sent."""
        self.install()
        self.db.hosts = {4: ("pc-a", 1, 7, True)}
        measure = ["measure", self.project, "--all"]
        cases = [
            (measure + ["--cycle-seconds", "0.5"], "argument --cycle-seconds: 0.5: give whole seconds, 1 or more"),
            (measure + ["--cycle-seconds", "0"], "give whole seconds"),
            (measure + ["--cycles", "0"], "argument --cycles: 0: give a whole number of cycles, 1 or more"),
            (measure + ["--cycles", "-3"], "give a whole number of cycles"),
            (measure + ["--cycles", "1e9", "--cycle-seconds", "60"], "give a whole number of cycles"),
            (measure + ["--cycles", "100000000", "--cycle-seconds", "60"], "deadline past what BOINC's work unit"),
            (measure + ["--sample", "0"], "argument --sample: 0: give a number of hosts, 1 or more"),
            (["measure", self.project, "--every", "0"], "argument --every: 0: give a number of days, more than 0"),
            (["measure", self.project, "--every", "nan"], "give a number of days"),
            (["measure", self.project, "--active-days", "inf"], "give a number of days"),
            (["measure", self.project, "--active-days", "-1"], "give a number of days"),
            (["install", self.project, "--packages", self.releases, "--every", "-7"], "0 or more"),
            (["install", self.project, "--packages", self.releases, "--sample", "-1"], "give a number of hosts"),
            (["install", self.project, "--packages", self.releases, "--every", "0.5"],
             "argument --every: 0.5: give a number of days, 1 or more (the periodic measure runs once a day), or 0"),
            (["install", self.project, "--package", self.releases], "the following arguments are required: --packages"),
            (["status", self.project, "--days", "0"], "give a number of days"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv[2:]):
                self.commands.clear()
                before = self.project_files()
                status, out, err = self.admin(*argv)
                self.assertEqual(status, 2, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                self.assertIn(message, err)
                self.assertEqual(self.commands, [])
                self.assertEqual(self.project_files(), before)

    def test_host_name_several_hosts_share(self):
        self.install()
        self.db.hosts = {4: ("pc-a", 1, 7, True), 5: ("pc-a", 1, 7, False), 9: ("pc-c", 2, 7, True)}
        self.db.facts = {4: dict(LINUX_PC, rpc_time=1_800_000_000), 5: dict(LINUX_PC, rpc_time=1_700_000_000)}
        self.commands.clear()
        self.check_refused(["measure", self.project, "--host", "pc-a"],
                           "--host pc-a names 2 hosts: 4 (last contact 2027-01-15), 5 (last contact 2023-11-14); "
                           "give the one meant by its id")
        self.assertEqual(self.commands, [])
        status, out, err = self.admin("measure", self.project, "--host", "5", "--host", "pc-c")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("sent the task to 2 hosts: 5 9\n"), out)

    def test_unknown_names_and_busy_project(self):
        self.install()
        self.db.hosts = {4: ("pc-a", 1, 7, True)}
        for option, name, message in [("--host", "nobody-pc", "no host nobody-pc"),
                                      ("--user", "mallory'; DROP TABLE host; --", "no user mallory"),
                                      ("--team", "ghosts", "no team ghosts")]:
            with self.subTest(option):
                self.commands.clear()
                self.check_refused(["measure", self.project, "--all", option, name], message)
                self.assertEqual(self.commands, [])
        held = locks.hold(self.project, "test")
        try:
            self.check_refused(["measure", self.project, "--all"], "another taskscope-admin command is running")
        finally:
            held.close()


if __name__ == "__main__":
    unittest.main()
