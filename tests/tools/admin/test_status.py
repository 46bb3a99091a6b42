"""status: whether the task is installed, versions with their ids, the
rounds, and an output its reader closes early."""

import os
import sys
import unittest

from admin_fixture import AdminTest
from taskscope_admin.errors import AdminError


class StatusTest(AdminTest):
    def setUp(self):
        super().setUp()
        self.install()
        self.db.hosts = {4: ("pc-a", 1, 7, True), 9: ("pc-c", 2, 7, True)}

    def status(self):
        status, out, err = self.admin("status", self.project)
        self.assertEqual((status, err), (0, ""))
        return out

    def test_installed_then_uninstalled(self):
        out = self.status()
        self.assertIn("installed: yes (validator, assimilator, periodic measure and publish in config.xml)\n", out)
        self.assertIn("version: arm-unknown-linux-gnueabihf 1.00 nci (app_version 10)\n", out)
        self.admin("uninstall", self.project)
        out = self.status()
        self.assertIn("installed: no: uninstalled (no daemon or periodic job of the task in config.xml, every "
                      "version deprecated; its work and results stay); taskscope-admin install --packages DIR "
                      "puts it back\n", out)
        self.assertIn("version: x86_64-pc-linux-gnu 1.00 nci (app_version 11, deprecated)\n", out)
        # Half way: the versions current, the daemons gone from config.xml.
        self.install()
        self.put("config.xml", self.original["config.xml"])
        self.assertIn("installed: partly: its validator and assimilator are not in config.xml", self.status())

    def test_last_round_that_sent_is_kept(self):
        self.admin("measure", self.project, "--host", "4")
        out = self.status()
        self.assertIn("sent the task to 1 host\n", out)
        self.assertNotIn("last measure that sent", out)
        self.db.pending = {4: "a task in progress", 9: "a task in progress"}
        self.admin("measure", self.project, "--all")
        out = self.status()
        self.assertRegex(out, r"last measure: [-0-9: ]+UTC: sent the task to 0 hosts\n"
                              r"passed over 2 hosts: a task in progress\n"
                              r"last measure that sent tasks: [-0-9: ]+UTC: sent the task to 1 host\n")

    def test_output_closed_by_its_reader(self):
        """status | head: the rest dropped without a word; a measure whose
        output is gone still records what it sent."""
        for argv in (["status", self.project], ["measure", self.project, "--all"]):
            with self.subTest(argv[0]):
                read_end, write_end = os.pipe()
                os.close(read_end)
                closed = os.fdopen(write_end, "w")
                status, _, err = self.admin(*argv, out=closed)
                closed.close()  # what is left is flushed, as at the interpreter's exit
                self.assertEqual((status, err), (0, ""))
        self.assertEqual(sorted(self.db.sent), [4, 9])

    def test_mysqldb_missing_names_the_interpreter(self):
        from taskscope_admin.database import Database
        from taskscope_admin.project import Project
        saved = sys.modules.get("MySQLdb")
        sys.modules["MySQLdb"] = None  # import fails
        try:
            with self.assertRaises(AdminError) as caught:
                Database(Project(self.project))
        finally:
            if saved is None:
                del sys.modules["MySQLdb"]
            else:
                sys.modules["MySQLdb"] = saved
        self.assertIn("the MySQLdb module is missing for %s" % sys.executable, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
