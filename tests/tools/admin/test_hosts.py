"""Which hosts can run the task: the platform rule on what BOINC keeps of a
host, the volunteer's choice of applications, and the sample's draw."""

import random
import unittest

import admin_fixture  # noqa: F401  (puts the program on the path)
from taskscope_admin import sample
from taskscope_admin.hosts import HostFacts, deselected, platform_for

OURS = {"x86_64-pc-linux-gnu", "aarch64-unknown-linux-gnu", "arm-unknown-linux-gnueabihf", "windows_x86_64"}


class PlatformRuleTest(unittest.TestCase):
    def test_table(self):
        cases = [
            # (os_name, os_version, p_vendor, p_model, sent versions of, want)
            ("Linux Debian", "Debian GNU/Linux 12 (bookworm) [6.1.0-18-amd64|libc 2.36]", "GenuineIntel",
             "Intel(R) Core(TM) i5 [Family 6 Model 142 Stepping 10]", set(), "x86_64-pc-linux-gnu"),
            ("Linux Ubuntu", "Ubuntu 22.04 [5.15.0-91-generic|libc 2.35]", "AuthenticAMD", "AMD Ryzen 7 5800X",
             set(), "x86_64-pc-linux-gnu"),
            ("Linux Debian", "Debian 12 [6.1.0-18-arm64|libc 2.36]", "ARM", "Cortex-A72", set(),
             "aarch64-unknown-linux-gnu"),
            ("Linux Raspbian", "Raspbian 11 [6.1.21-v7l+|libc 2.31]", "ARM", "ARMv7 Processor rev 3 (v7l)", set(),
             "arm-unknown-linux-gnueabihf"),
            ("Microsoft Windows 10", "Professional x64 Edition, (10.00.19045.00)", "GenuineIntel", "Intel(R) Xeon(R)",
             set(), "windows_x86_64"),
            ("Microsoft Windows 7", "Ultimate Edition, Service Pack 1, (06.01.7601.00)", "GenuineIntel",
             "Intel(R) Core(TM)2", set(), None),
            ("Darwin", "22.6.0", "GenuineIntel", "Intel(R) Core(TM) i7", set(), None),
            ("Android", "13 [5.10.157-android13]", "ARM", "Cortex-A55", set(), None),
            ("Linux Debian", "Debian 12 [6.1.0-18-686-pae|libc 2.36]", "GenuineIntel", "Intel(R) Atom(TM)", set(), None),
            ("FreeBSD", "13.2-RELEASE", "GenuineIntel", "Intel(R) Xeon(R)", set(), None),
            ("", "", "", "", set(), None),
            # What the host was sent before tells more than its own report.
            ("Linux Raspbian", "Raspbian 12 [6.1.21-v8+|libc 2.36]", "ARM", "Cortex-A72",
             {"aarch64-unknown-linux-gnu"}, "aarch64-unknown-linux-gnu"),
            ("Darwin", "22.6.0", "Apple", "Apple M2", {"x86_64-apple-darwin"}, None),
        ]
        for os_name, os_version, vendor, model, seen, want in cases:
            with self.subTest(os=os_name, version=os_version, seen=seen):
                h = HostFacts(1, os_name, os_version, vendor, model, seen_platforms=seen)
                self.assertEqual(platform_for(h, OURS), want)
        # Only current versions count.
        pc = HostFacts(1, *cases[0][:4])
        self.assertIsNone(platform_for(pc, {"windows_x86_64"}))

    def test_choice_of_applications_by_venue(self):
        prefs = ('<project_preferences><apps_selected><app_id>2</app_id><app_id>3</app_id></apps_selected>'
                 '<venue name="work"><apps_selected><app_id>2</app_id></apps_selected></venue>'
                 '<venue name="school"><max_jobs>1</max_jobs></venue></project_preferences>')
        cases = [("", 3, False), ("home", 3, False), ("work", 3, True), ("school", 3, False),
                 ("", 7, True), ("work", 2, False)]
        for venue, app, want in cases:
            with self.subTest(venue=venue, app=app):
                self.assertEqual(deselected(HostFacts(1, venue=venue, project_prefs=prefs), app), want)
        self.assertFalse(deselected(HostFacts(1, project_prefs="<project_preferences/>"), 3))


class SampleTest(unittest.TestCase):
    def test_allocation_follows_the_fleet(self):
        self.assertEqual(sample.allocate(10, {"a": 900, "b": 90, "c": 10}), {"a": 9, "b": 1, "c": 0})
        self.assertEqual(sample.allocate(100, {"a": 3, "b": 1}), {"a": 3, "b": 1})
        self.assertEqual(sum(sample.allocate(7, {"a": 5, "b": 5, "c": 5}).values()), 7)
        self.assertEqual(sample.allocate(0, {"a": 5}), {"a": 0})

    def test_every_host_once_before_any_twice(self):
        """However the draws fall, no host is sent a task more often than
        another of its platform plus one."""
        for fleet, per_week in [(23, 5), (10, 3), (7, 7), (5, 9)]:
            with self.subTest(fleet=fleet, per_week=per_week):
                rng = random.Random(fleet)
                hosts = list(range(1, fleet + 1))
                last_sent, starts, counts = {}, {}, dict.fromkeys(hosts, 0)
                for week in range(1, 30):
                    now = week * 7 * 86400
                    chosen, restarted = sample.draw({"p": per_week}, {"p": hosts}, last_sent, starts, now, rng)
                    self.assertEqual(len(chosen), min(per_week, fleet))
                    starts.update(restarted)
                    last_sent.update(chosen)
                    for h in chosen:
                        counts[h] += 1
                    self.assertLessEqual(max(counts.values()) - min(counts.values()), 1, (week, counts))


if __name__ == "__main__":
    unittest.main()
