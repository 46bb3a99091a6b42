"""measure: one targeted work unit per chosen host in one create_work call,
never a second one for a host that holds one or has one coming."""

import unittest

import admin_fixture
from admin_fixture import AdminTest


class MeasureTest(AdminTest):
    def setUp(self):
        super().setUp()
        self.install()
        self.commands.clear()
        self.db.hosts = {4: ("pc-a", 1, 7, True), 5: ("pc-b", 1, 0, False), 9: ("pc-c", 2, 7, True)}
        self.now = 1_800_000_000

    def sent(self):
        calls = [(c, stdin) for c, stdin in self.commands if c[0] == "bin/create_work"]
        self.assertLessEqual(len(calls), 1)
        if not calls:
            return []
        command, stdin = calls[0]
        self.assertIn("--stdin", command)
        self.assertEqual(command[command.index("--command_line") + 1], "-c 3 -n 4")
        return [int(line.split()[-1]) for line in stdin.splitlines()]

    def measure(self, *options):
        from taskscope_admin import measure
        original = measure.time.time
        measure.time.time = lambda: self.now
        try:
            return self.admin("measure", self.project, "--cycles", "4", "--cycle-seconds", "3", *options)
        finally:
            measure.time.time = original

    def test_chooses_hosts(self):
        cases = [
            (["--all"], [4, 5, 9]),
            (["--active-days", "3"], [4, 9]),
            (["--host", "pc-b", "--host", "9"], [5, 9]),
            (["--user", "alice"], [4, 5]),
            (["--team", "crew"], [4, 9]),
        ]
        for options, want in cases:
            with self.subTest(options=options):
                self.commands.clear()
                status, out, err = self.measure(*options)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(self.sent(), want)

    def test_never_a_second_task(self):
        self.db.pending = {4: "a task in progress", 9: "a task waiting to be sent"}
        status, out, _ = self.measure("--all")
        self.assertEqual(status, 0)
        self.assertEqual(self.sent(), [5])
        self.assertIn("passed over 1 host: a task in progress\n", out)
        status, out, _ = self.measure("--host", "4")
        self.assertIn("host 4 skipped: a task in progress", out)
        self.commands.clear()
        self.db.pending = {4: "", 5: "", 9: ""}
        self.measure("--all")
        self.assertEqual(self.sent(), [])

    def test_periodic_round_skips_hosts_measured_this_period(self):
        now = self.now
        self.db.sent = {4: now - 2 * 86400, 9: now - 8 * 86400}
        self.measure("--every", "7")
        self.assertEqual(self.sent(), [9])

    def test_only_hosts_that_can_run_it(self):
        """A Mac, a 32-bit Windows host and a volunteer who chose other
        applications would have their task refused at every request."""
        self.db.hosts.update({10: ("mac", 3, 0, True), 11: ("win32", 3, 0, True), 12: ("picky", 4, 0, True)})
        self.db.facts = {10: dict(os_name="Darwin", os_version="22.6.0", p_vendor="Apple", p_model="Apple M2"),
                         11: dict(os_name="Microsoft Windows 7", os_version="Ultimate Edition, (06.01.7601.00)",
                                  p_vendor="GenuineIntel", p_model="Intel(R) Core(TM)2"),
                         12: dict(admin_fixture.LINUX_PC, project_prefs="<apps_selected><app_id>1</app_id></apps_selected>")}
        status, out, _ = self.measure("--active-days", "7")
        self.assertEqual(status, 0)
        self.assertEqual(self.sent(), [4, 9])
        self.assertIn("passed over 2 hosts: no version for its platform (Darwin 1, windows_intelx86 1)\n", out)
        self.assertIn("passed over 1 host: deselected the application\n", out)
        status, out, _ = self.admin("status", self.project)
        self.assertIn("passed over 2 hosts: no version for its platform", out)

    def test_expired_task_host_measured_again_once_it_returns(self):
        now = self.now
        self.db.sent = {4: now - 3 * 86400, 9: now - 3 * 86400}
        self.db.expirable = [4, 9]
        self.db.facts = {4: dict(admin_fixture.LINUX_PC, rpc_time=now - 4 * 86400),   # away since
                         9: dict(admin_fixture.LINUX_PC, rpc_time=now - 3600)}        # back
        status, out, _ = self.measure("--every", "7")
        self.assertEqual(self.sent(), [9])
        self.assertIn("passed over 1 host: away since its last task was made (it expired unsent)\n", out)
        self.assertEqual(self.db.sent[9], int(now))
        self.assertEqual(self.db.expired, {4})

    def test_sample_per_period(self):
        self.db.hosts = {h: ("pc%d" % h, 1, 0, True) for h in range(1, 31)}
        status, out, _ = self.measure("--every", "7", "--sample", "8")
        self.assertEqual((status, len(self.sent())), (0, 8))
        self.assertIn("passed over 22 hosts: not drawn for this period's sample\n", out)
        # The same day again: the period's sample is taken.
        self.commands.clear()
        self.measure("--every", "7", "--sample", "8")
        self.assertEqual(self.sent(), [])

    def test_deadline_fits_the_run(self):
        from taskscope_admin.measure import delay_bound
        self.assertEqual(delay_bound(180, 60), 180 * 60 * 2 + 2 * 86400)
        self.measure("--all")
        command = self.commands[0][0]
        self.assertEqual(command[command.index("--delay_bound") + 1], str(4 * 3 * 2 + 2 * 86400))

    def test_says_how_long_the_tasks_run(self):
        """The default run is 3 hours before the first report can be made."""
        for dry_run in ([], ["--dry-run"]):
            with self.subTest(dry_run=dry_run):
                status, out, err = self.measure("--all", *dry_run)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.endswith(
                    "each task runs 12 s (4 cycles of 3 s) from when its host next asks for work: the first results "
                    "can be back from 2027-01-15 08:00 UTC; one that no host has taken by 2027-01-17 08:00 UTC is "
                    "cancelled by the next measure\n"), out)
        self.db.pending = {4: "", 5: "", 9: ""}
        status, out, _ = self.measure("--all")
        self.assertNotIn("each task runs", out)  # nothing sent, nothing to wait for
        from taskscope_admin.rounds import duration
        for seconds, said in [(180 * 60, "3 h"), (5400, "1 h 30 min"), (12, "12 s"), (0, "0 s"),
                              (2 * 86400 + 6 * 3600 + 5, "2 days 6 h")]:
            self.assertEqual(duration(seconds), said)


if __name__ == "__main__":
    unittest.main()
