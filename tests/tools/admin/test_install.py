"""install on copies of real-looking config.xml and project.xml: only the
intended bytes change, a second run changes nothing, newer packages add
versions and deprecate the old ones."""

import contextlib
import os
import pwd
import shutil
import socket
import unittest

from admin_fixture import AdminTest, write
from taskscope_admin import cron


class InstallTest(AdminTest):
    def test_edits_only_what_it_adds(self):
        status, out, err = self.install()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read("config.xml"), self.expected("config.xml"))
        self.assertEqual(self.read("project.xml"), self.expected("project.xml"))
        # The old files are kept beside the new ones.
        backups = sorted(n for n in os.listdir(self.project) if ".taskscope-" in n)
        self.assertEqual([n.split(".taskscope-")[0] for n in backups], ["config.xml", "project.xml"])
        for b in backups:
            self.assertEqual(self.read(b), self.original[b.split(".taskscope-")[0]])
        self.assertIn("skipped taskscope_1.00_riscv64-unknown-linux-gnu", out)

    def test_versions_signed_and_added(self):
        self.install()
        staged = os.path.join(self.project, "apps", "taskscope", "1.00", "x86_64-pc-linux-gnu__nci")
        self.assertEqual(sorted(os.listdir(staged)), ["taskscope_1.00_x86_64-pc-linux-gnu",
                                                      "taskscope_1.00_x86_64-pc-linux-gnu.sig", "version.xml"])
        tools = [os.path.basename(c[0] if c[0] != "php" else c[1]) for c, _ in self.commands]
        self.assertEqual(tools, ["sign_executable", "sign_executable", "xadd", "update_versions"])
        self.assertTrue(self.db.nci)
        self.assertEqual(sorted(self.db.versions_in), [(100, "arm-unknown-linux-gnueabihf", "nci"),
                                                       (100, "x86_64-pc-linux-gnu", "nci")])
        for tool in ("taskscope-report", "record_check", "taskscope_assimilate", "taskscope-admin",
                     "taskscope_admin/cli.py"):
            self.assertTrue(os.path.isfile(os.path.join(self.project, "bin", tool)), tool)
        # The client deletes the output once its result is reported.
        self.assertNotIn("<sticky/>", self.read("templates/taskscope_out"))

    def test_another_applications_staged_version_stays_unpublished(self):
        self.put("apps/crunch/1.01/x86_64-pc-linux-gnu/crunch_1.01", "staged, not published yet\n")
        status, _, err = self.install()
        self.assertEqual((status, err), (0, ""))
        self.assertIn((100, "x86_64-pc-linux-gnu", "nci"), self.db.versions_in)
        self.assertEqual([v for v in self.db.versions_in if v[0] == "crunch"], [])
        self.assertEqual(self.read("apps/crunch/1.01/x86_64-pc-linux-gnu/crunch_1.01"), "staged, not published yet\n")
        self.assertEqual(sorted(os.listdir(os.path.join(self.project, "apps", "crunch", "1.01", "x86_64-pc-linux-gnu"))),
                         ["crunch_1.01"])

    def test_second_install_changes_nothing(self):
        self.install()
        before = self.project_files()
        self.commands.clear()
        status, out, err = self.install()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.project_files(), before)
        self.assertEqual(self.commands, [])
        self.assertIn("\nalready current, nothing changed: arm-unknown-linux-gnueabihf 1.00, x86_64-pc-linux-gnu 1.00\n",
                      out)
        status, out, _ = self.install("--dry-run")
        self.assertEqual(status, 0)
        self.assertEqual(out.strip().splitlines()[-2:][0], "skipped taskscope_1.00_riscv64-unknown-linux-gnu: "
                                                            "the project has no platform riscv64-unknown-linux-gnu")
        self.assertTrue(out.strip().splitlines()[-1].startswith("cron: "), out)

    def test_dry_run_shows_and_changes_nothing(self):
        before = self.project_files()
        status, out, err = self.install("--dry-run")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.project_files(), before)
        self.assertEqual(self.commands, [])
        self.assertIn("+        <enable_assignment>1</enable_assignment>\n", out)
        self.assertIn("--- a/config.xml", out)
        # The database password stands beside the edit, and is not shown.
        self.assertIn("<db_passwd>********</db_passwd>", out)
        self.assertNotIn("s3cret", out)
        self.assertIn("run: php bin/update_versions", out)
        self.assertIn("database: app taskscope: non_cpu_intensive = 1", out)

    def test_newer_packages_add_versions_and_deprecate(self):
        self.install()
        config = self.read("config.xml")
        for platform in ("x86_64-pc-linux-gnu", "arm-unknown-linux-gnueabihf"):
            self.release("1.01", platform)
        self.commands.clear()
        status, _, err = self.install()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read("config.xml"), config)
        self.assertIn((101, "x86_64-pc-linux-gnu", "nci"), self.db.versions_in)
        self.assertEqual(sorted(self.db.deprecated)[-2:], [(101, "arm-unknown-linux-gnueabihf"), (101, "x86_64-pc-linux-gnu")])
        self.assertEqual([os.path.basename(c[-1]) for c, _ in self.commands if c[0] == "php"], ["update_versions"])

    def test_validator_knows_a_new_versions_records_before_it_is_published(self):
        """A new version may write records the old record_check refuses."""
        self.install()
        self.release("1.01", "x86_64-pc-linux-gnu")
        with open(os.path.join(self.server, "record_check"), "w") as f:
            f.write("#!/bin/sh\n# record_check that knows the version record\n")
        status, _, err = self.install()
        self.assertEqual((status, err), (0, ""))
        self.assertIn((101, "x86_64-pc-linux-gnu", "nci"), self.db.versions_in)
        self.assertEqual(self.db.record_check_at_publish, "#!/bin/sh\n# record_check that knows the version record\n")

    def test_periodic_round_keeps_its_options(self):
        """A later install without --every or --sample (an upgrade) keeps the
        round the project has; 0 takes each back."""
        measure = "<cmd>taskscope-admin measure %s --every %%s</cmd>" % self.project
        for options, want in [(["--every", "14", "--sample", "500"], measure % "14 --sample 500"),
                              ([], measure % "14 --sample 500"),
                              (["--sample", "0"], measure % "14"),
                              (["--every", "0"], None),
                              ([], None),
                              (["--every", "1.5"], measure % "1.5")]:
            with self.subTest(options=options):
                status, _, err = self.install(*options)
                self.assertEqual((status, err), (0, ""))
                config = self.read("config.xml")
                self.assertEqual(config.count("taskscope-admin measure"), 1 if want else 0, config)
                if want:
                    self.assertIn(want, config)
                self.assertIn("<cmd>taskscope-admin publish %s</cmd>" % self.project, config)

    def test_offline_key_takes_given_signatures(self):
        os.remove(os.path.join(self.project, "keys", "code_sign_private"))
        sigs = os.path.join(self.tmp, "sigs")
        os.makedirs(sigs)
        for platform in ("x86_64-pc-linux-gnu", "arm-unknown-linux-gnueabihf"):
            with open(os.path.join(sigs, "taskscope_1.00_%s.sig" % platform), "w") as f:
                f.write("offline signature\n")
        status, _, err = self.install("--signatures", sigs)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read("apps/taskscope/1.00/x86_64-pc-linux-gnu__nci/taskscope_1.00_x86_64-pc-linux-gnu.sig"),
                         "offline signature\n")
        self.assertNotIn("sign_executable", str(self.commands))

    def test_report_database_url_kept_private(self):
        with listening() as port:
            url = "postgresql://report:pw@127.0.0.1:%d/report" % port
            status, out, _ = self.install("--dry-run", "--report-db", url)
            self.assertIn("write taskscope_report_db (mode 600; private, not shown)", out)
            self.assertNotIn(":pw@", out)
            self.install("--report-db", url)
        path = os.path.join(self.project, "taskscope_report_db")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        # A later install without --report-db keeps it.
        self.install()
        self.assertEqual(self.read("taskscope_report_db"), url + "\n")

    def test_report_database_checked_before_any_change(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()  # nothing listens there now
        cases = [
            ("mysql://x@y/z", "--report-db mysql://x@y/z: unknown kind of database mysql://"),
            ("postgresql://report:pw@127.0.0.1:%d/report" % port,
             "postgresql://report:***@127.0.0.1:%d/report: cannot connect to 127.0.0.1 port %d: " % (port, port)),
            (os.path.join(self.tmp, "gone", "r.sqlite"), "the folder %s does not exist" % os.path.join(self.tmp, "gone")),
            (self.tmp, "is a folder; give the database file's name in it"),
        ]
        before = self.project_files()
        for given, says in cases:
            with self.subTest(given):
                status, out, err = self.install("--report-db", given)
                self.assertEqual(status, 2, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                self.assertIn(says, err)
                self.assertNotIn(":pw@", err)
                self.assertEqual(self.project_files(), before)
        # Without --report-db, the default place is written down for the hook.
        status, _, err = self.install()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read("taskscope_report_db"), os.path.join(self.project, "taskscope-report.sqlite\n"))

    def test_install_after_uninstall_makes_the_versions_current_again(self):
        self.install()
        self.admin("uninstall", self.project)
        self.assertEqual(self.db.current_platforms(), set())
        status, _, err = self.admin("measure", self.project, "--all")
        self.assertEqual(status, 2)
        self.assertIn("install --packages DIR makes the newest of each platform current again", err)
        status, out, err = self.install()
        self.assertEqual((status, err), (0, ""))
        self.assertIn("installed: arm-unknown-linux-gnueabihf 1.00 (current again), x86_64-pc-linux-gnu 1.00 "
                      "(current again)\n", out)
        self.assertEqual(self.db.current_platforms(), {"x86_64-pc-linux-gnu", "arm-unknown-linux-gnueabihf"})
        self.assertEqual(self.read("config.xml"), self.expected("config.xml"))
        self.assertTrue(os.path.exists(os.path.join(self.project, "reread_db")))
        status, out, err = self.admin("measure", self.project, "--all", "--dry-run")
        self.assertEqual((status, err), (0, ""))

    def test_every_platform_it_names_has_a_current_version(self):
        """After an uninstall, a release folder of one platform brings back
        only that one; the full folder then brings back the others, and
        leaves the newer version of the first current."""
        newer = os.path.join(self.tmp, "dist-1.01")
        self.release("1.01", "x86_64-pc-linux-gnu", newer)
        self.install()
        self.install(packages=newer)
        self.admin("uninstall", self.project)
        status, out, err = self.install(packages=newer)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("installed: x86_64-pc-linux-gnu 1.01 (current again)\n", out)
        self.assertEqual(self.db.current_platforms(), {"x86_64-pc-linux-gnu"})
        status, out, err = self.install()
        self.assertEqual((status, err), (0, ""))
        self.assertIn("installed: arm-unknown-linux-gnueabihf 1.00 (current again), x86_64-pc-linux-gnu 1.01 (current; "
                      "this folder's 1.00 left as it is)\n", out)
        self.assertEqual(self.db.current_platforms(), {"x86_64-pc-linux-gnu", "arm-unknown-linux-gnueabihf"})
        self.assertIn((100, "x86_64-pc-linux-gnu"), self.db.off)
        # A platform the database would not bring back is named, not claimed.
        self.admin("uninstall", self.project)
        self.db.make_current = lambda *_: 0
        status, out, err = self.install()
        self.assertEqual(status, 1, err)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertIn("arm-unknown-linux-gnueabihf, x86_64-pc-linux-gnu still have no current version", err)
        self.assertNotIn("installed:", out)

    def test_older_server_programs_refused_unless_forced(self):
        """An older record_check fails every result of a newer task."""
        packages = {}
        for version in ("1.00", "1.01"):
            packages[version] = os.path.join(self.tmp, "taskscope-server_%s_x86_64-pc-linux-gnu" % version)
            shutil.copytree(self.server, packages[version])
            write(os.path.join(packages[version], "record_check"), "#!/bin/sh\n# record_check %s\n" % version)
        status, _, err = self.install(server=packages["1.01"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read("bin/taskscope-server.version"), "1.01\n")
        before = self.project_files()
        status, out, err = self.install(server=packages["1.00"])
        self.assertEqual(status, 2, err)
        self.assertEqual(err, "taskscope-admin: bin/ holds the server programs of 1.01, newer than this package's 1.00 "
                              "(an older record_check fails every result of a newer task): run 1.01's taskscope-admin, "
                              "or give --force to put 1.00's in their place\n")
        self.assertEqual(self.project_files(), before)
        status, out, err = self.install("--force", server=packages["1.00"])
        self.assertEqual((status, err), (0, ""))
        self.assertIn("replacing the server programs of 1.01 in bin/ with this package's older 1.00 (--force)\n", out)
        self.assertEqual(self.read("bin/record_check"), "#!/bin/sh\n# record_check 1.00\n")
        # The programs of bin/ itself, run from there, are the same release.
        status, _, err = self.install(server=os.path.join(self.project, "bin"))
        self.assertEqual((status, err), (0, ""))

    def test_rolled_back_version_stays_rolled_back(self):
        """A rollback as docs/admin.md has it: 1.01 deprecated, 1.00 current
        again. install of the same packages changes nothing."""
        self.install()
        for platform in ("x86_64-pc-linux-gnu", "arm-unknown-linux-gnueabihf"):
            self.release("1.01", platform)
        self.install()
        self.db.off = {(101, "x86_64-pc-linux-gnu"), (100, "arm-unknown-linux-gnueabihf")}
        asked = list(self.db.deprecated)
        before = self.project_files()
        status, out, err = self.install()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.db.deprecated, asked)
        self.assertEqual(self.db.off, {(101, "x86_64-pc-linux-gnu"), (100, "arm-unknown-linux-gnueabihf")})
        self.assertEqual(self.project_files(), before)
        self.assertNotIn("current again", out)

    def test_says_whether_cron_runs_the_project(self):
        line = "0,5,10,15,20,25,30,35,40,45,50,55 * * * * cd %s/ ; %s//bin/start --cron" % (self.project, self.project)
        self.put("scope.cronjob", line + "\n")
        cases = [
            ("no cron job", lambda: None,
             "cron: no cron job runs this project's bin/start --cron, so its daemons are not restarted and its "
             "periodic jobs (measure, publish) never run; add this line to the crontab of %s" % self.owner()),
            ("the owner's crontab", lambda: write(self.crontab, "MAILTO=admin\n" + line + "\n"),
             "cron: bin/start --cron runs from the crontab of %s\n" % self.owner()),
            ("a relative bin/start after cd", lambda: write(self.crontab, "*/5 * * * * cd %s && bin/start --cron\n"
                                                            % self.project), "runs from the crontab of"),
            ("commented out", lambda: write(self.crontab, "# " + line + "\n"), "no cron job runs"),
            ("another project's", lambda: write(self.crontab, line.replace(self.project, self.project + "2") + "\n"),
             "no cron job runs"),
            ("/etc/cron.d", lambda: write(os.path.join(self.cron_d, "boinc-scope"), line.replace(" cd", " scope cd")),
             "cron: bin/start --cron runs from %s\n" % os.path.join(self.cron_d, "boinc-scope")),
            ("a cron.d file cron skips", lambda: write(os.path.join(self.cron_d, "scope.cronjob"), line),
             "scope.cronjob holds it, but cron skips a file of that name"),
            ("cron not installed", lambda: setattr(cron, "CRONTAB", os.path.join(self.tmp, "none")),
             "cron: cron is not installed (Debian: apt-get install cron): no cron job runs"),
            ("crontab cannot run", lambda: setattr(cron, "CRONTAB", self.cron_d),
             "cron: cannot tell whether cron runs this project's bin/start --cron: "),
        ]
        for name, prepare, says in cases:
            with self.subTest(name):
                for path in (self.crontab, os.path.join(self.cron_d, "boinc-scope"),
                             os.path.join(self.cron_d, "scope.cronjob")):
                    if os.path.exists(path):
                        os.remove(path)
                cron.CRONTAB = os.path.join(self.tmp, "fake-crontab")
                prepare()
                status, out, err = self.install()
                self.assertEqual((status, err), (0, ""))
                self.assertIn(says, out)
                if "no cron job" in says:
                    self.assertTrue(out.rstrip().endswith(": " + line), out)
        cron.CRONTAB = os.path.join(self.tmp, "none")
        status, out, _ = self.admin("status", self.project)
        self.assertIn("cron: cron is not installed", out)

    def test_says_whether_the_cron_job_would_run(self):
        """The line is there, the program it names would start under cron's
        PATH (Debian 12 has no python for make_project's bin/start), and a
        cron daemon runs. What cannot be told is said, and fails nothing."""
        make_project = "*/5 * * * * cd %s ; %s/bin/start --cron" % (self.project, self.project)
        self.put("scope.cronjob", make_project + "\n")
        fixed = "*/5 * * * * cd %s ; /usr/bin/python3 %s/bin/start --cron" % (self.project, self.project)
        documented = "*/5 * * * * cd %s && /usr/bin/python3 bin/start --cron" % self.project
        with_python = os.path.join(self.tmp, "with-python")
        write(os.path.join(with_python, "python"), "#!/bin/sh\n")
        runs = "cron: bin/start --cron runs from the crontab of %s\n" % self.owner()
        has = "cron: the crontab of %s has this project's bin/start --cron, but " % self.owner()
        cases = [
            ("make_project's line, no python", make_project, None,
             has + "it would not start: bin/start begins with #!/usr/bin/env python and cron's PATH (%s) has no "
                   "python; use this line instead: %s\n" % (self.cron_path, fixed)),
            ("the documented line", documented, None, runs),
            ("a PATH with python set in the crontab", "PATH=%s\n%s" % (with_python, make_project), None, runs),
            ("python3 not on cron's PATH", documented.replace("/usr/bin/python3", "python3"), None,
             has + "it would not start: it runs python3, which is not on cron's PATH (%s); use this line instead: %s\n"
             % (self.cron_path, documented)),
            ("no cron daemon", documented, {"1": "systemd"},
             has + "no cron daemon runs (systemctl enable --now cron, or service cron start)\n"),
            ("no process list", documented, {},
             has + "whether a cron daemon runs cannot be told here (%s lists no process)\n" % self.proc),
            ("no line, no python", None, None, "add this line to the crontab of %s (crontab -u %s -e): %s\n"
             % (self.owner(), self.owner(), fixed)),
        ]
        os.remove(os.path.join(self.cron_path, "python"))
        for name, crontab, processes, says in cases:
            with self.subTest(name):
                if crontab:
                    write(self.crontab, crontab + "\n")
                elif os.path.exists(self.crontab):
                    os.remove(self.crontab)
                shutil.rmtree(self.proc)
                os.makedirs(self.proc)
                for pid, comm in (processes if processes is not None else {"1": "systemd", "9": "cron"}).items():
                    write(os.path.join(self.proc, pid, "comm"), comm + "\n")
                status, out, err = self.install()
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.endswith(says), out)

    def owner(self):
        return pwd.getpwuid(os.stat(self.project).st_uid).pw_name

    def test_relative_report_database_kept_absolute(self):
        """The assimilator's hook reads the file from another folder."""
        os.chdir(self.tmp)
        try:
            self.install("--report-db", "report.sqlite")
        finally:
            os.chdir("/")
        self.assertEqual(self.read("taskscope_report_db"), os.path.join(self.tmp, "report.sqlite") + "\n")

    @unittest.skipUnless(os.geteuid() == 0, "changes a file's group")
    def test_scheduler_may_read_the_upload_key(self):
        """The web server's group (upload/'s) reads keys/upload_private; the
        code-signing key stays the owner's alone."""
        web_gid = 33333
        os.makedirs(os.path.join(self.project, "upload"))
        os.chown(os.path.join(self.project, "upload"), -1, web_gid)
        keys = os.path.join(self.project, "keys")
        self.put("keys/upload_private", "upload key\n")
        for name in ("upload_private", "code_sign_private"):
            os.chmod(os.path.join(keys, name), 0o600)
        status, out, _ = self.install("--dry-run")
        self.assertIn("file: keys/upload_private: group 33333", out)
        self.assertEqual(os.stat(os.path.join(keys, "upload_private")).st_mode & 0o777, 0o600)
        self.install()
        upload = os.stat(os.path.join(keys, "upload_private"))
        self.assertEqual((upload.st_gid, upload.st_mode & 0o777), (web_gid, 0o640))
        self.assertEqual(os.stat(os.path.join(keys, "code_sign_private")).st_mode & 0o777, 0o600)

    @unittest.skipUnless(os.geteuid() == 0, "changes files' owners")
    def test_run_as_root_leaves_files_to_the_projects_owner(self):
        """cron runs the periodic jobs, and bin/start the daemons, as the
        project's owner: what root's install makes must be theirs."""
        owner, group = 65534, 65534
        for root, dirs, files in os.walk(self.project):
            for name in dirs + files + ["."]:
                os.lchown(os.path.join(root, name), owner, group)
        reports = os.path.join(self.tmp, "reports")
        os.makedirs(reports)
        os.chown(reports, owner, group)
        status, _, err = self.install("--report-db", os.path.join(reports, "report.sqlite"))
        self.assertEqual((status, err), (0, ""))
        status, _, err = self.admin("publish", self.project)
        self.assertEqual((status, err), (0, ""))
        made = [os.path.join(root, name) for root, dirs, files in os.walk(self.project) for name in dirs + files]
        wrong = [os.path.relpath(p, self.project) for p in made if os.lstat(p).st_uid != owner]
        self.assertEqual(wrong, [])

    def test_uninstall_takes_back_daemons_and_tasks(self):
        self.install()
        status, out, err = self.admin("uninstall", self.project)
        self.assertEqual((status, err), (0, ""))
        # Only the assignment switch stays (other targeted work may need it).
        config = self.read("config.xml")
        self.assertEqual(config.replace("        <enable_assignment>1</enable_assignment>\n", ""),
                         self.original["config.xml"])
        self.assertEqual(self.db.deprecated[-1], "all")
        self.assertTrue(os.path.isfile(os.path.join(self.project, "bin", "taskscope-report")))
        before = self.project_files()
        status, out, err = self.admin("uninstall", self.project)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("nothing to uninstall: "), out)
        self.assertEqual(self.project_files(), before)


@contextlib.contextmanager
def listening():
    """A port on 127.0.0.1 that accepts connections, as a database server's."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    try:
        yield server.getsockname()[1]
    finally:
        server.close()


if __name__ == "__main__":
    unittest.main()
