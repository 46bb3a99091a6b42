"""Bad input: one line on stderr, a non-zero exit status, and no change to
the project."""

import os
import unittest

from admin_fixture import AdminTest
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

        cases = [
            ("not a project", nothing, lambda: ["install", self.releases, "--packages", self.releases],
             "not a BOINC project"),
            ("config.xml does not parse", bad_config, install, "config.xml does not parse"),
            ("no package for the project's platforms", nothing,
             lambda: install(os.path.join(self.releases, "taskscope_1.00_riscv64-unknown-linux-gnu")), "no package in"),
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
