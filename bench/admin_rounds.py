#!/usr/bin/env python3
"""taskscope-admin measure on a real project's shape, round after round.

  admin_rounds.py (--boinc-tree DIR | --boinc-tarball F --boinc-cache DIR)
                  [--hosts 200000] [--active 20000] [--rounds 52] [--work DIR] [--check]

A MariaDB database with BOINC 7.20.5's own schema (DIR/db/schema.sql and
constraints.sql, DIR being a built server tree, whose tools/create_work the
rounds run) holds HOSTS hosts, ACTIVE of them active in the last 7 days, a
tenth of those on platforms the task has no version for (Macs, 32-bit
Windows) and one in a hundred volunteers with the application deselected.
Each round is one `taskscope-admin measure PROJECT --every 7` with the
clock a week later than the last; between rounds the script plays the
rest of the project for a week:

- the fleet turns over: 2 % of the active hosts leave for good, as many new
  hosts attach;
- 85 % of the fleet (hosts seen in the last five weeks) ask for work
  before the round; of the tasks made, 85 % are sent within their deadline
  (the others wait, and the next round cancels them); 80 % of the tasks
  sent are reported (success, valid, assimilated), the rest time out;
- db_purge, with --min_age_days 14, removes the work units that are over
  and their results and assignment rows.

Printed per round: the seconds measure took (and, of them, BOINC's
create_work making the work units, one committed insert each into
workunit and assignment), the application's rows of
workunit, result and assignment after it, hosts newly seen so far, and the
scheduler's view: the most assignment rows (and the mean) a returning host
has. --check (the CTest smoke run, small sizes) fails unless no host ever
has more than one assignment row of the task and the last round's rows are
no more than round 2's plus the hosts newly seen since.

Needs root (mariadbd runs as root in its own folder).
"""

import argparse
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "server", "harness"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "harness"))
sys.path.insert(0, os.path.join(ROOT, "tools", "admin"))

from services import MariaDB  # noqa: E402
from taskscope_admin import templates  # noqa: E402

DAY = 86400
WEEK = 7 * DAY
T0 = 1_700_000_000  # before the real clock: create_work's own stamps stand out
APP_ID, OTHER_APP_ID = 1, 2
OURS = {1: "x86_64-pc-linux-gnu", 2: "windows_x86_64", 3: "aarch64-unknown-linux-gnu",
        4: "arm-unknown-linux-gnueabihf"}
NOT_OURS = {5: "x86_64-apple-darwin", 6: "windows_intelx86"}
# What hosts report of themselves, by host id modulo 20: 14 Linux PCs, 3
# Windows 10, 1 ARM board, 1 Mac, 1 32-bit Windows.
KINDS = """CASE
  WHEN {id} % 20 < 14 THEN 'Linux Debian#Debian GNU/Linux 12 (bookworm) [6.1.0-18-amd64|libc 2.36]#GenuineIntel#Intel(R) Core(TM) i5-8250U'
  WHEN {id} % 20 < 17 THEN 'Microsoft Windows 10#Professional x64 Edition, (10.00.19045.00)#AuthenticAMD#AMD Ryzen 5 3600'
  WHEN {id} % 20 = 17 THEN 'Linux Debian#Debian GNU/Linux 12 (bookworm) [6.1.0-18-arm64|libc 2.36]#ARM#Cortex-A72'
  WHEN {id} % 20 = 18 THEN 'Darwin#22.6.0#Apple#Apple M2'
  ELSE 'Microsoft Windows 7#Ultimate Edition, Service Pack 1, (06.01.7601.00)#GenuineIntel#Intel(R) Core(TM)2'
END"""


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = args.work or tempfile.mkdtemp(prefix="taskscope-admin-bench-")
        os.makedirs(self.work, exist_ok=True)
        # A project's database server keeps its tables in memory.
        self.db = MariaDB(self.work, args.port, buffer_pool="1G")
        self.project = os.path.join(self.work, "project")
        self.max_host = args.hosts
        self.newly_seen = 0

    # ---- the project --------------------------------------------------

    def sql(self, statement: str):
        return self.db.rows("SET SESSION sql_mode = ''; " + statement, "bench")

    def value(self, statement: str) -> int:
        rows = self.sql(statement)
        return int(float(rows[0][0])) if rows and rows[0][0] not in ("NULL", "") else 0

    def make(self):
        self.db.start()
        password = secrets.token_hex(12)
        self.db.sql("CREATE DATABASE bench; CREATE USER 'bench'@'127.0.0.1' IDENTIFIED BY '%s'; "
                    "GRANT ALL ON bench.* TO 'bench'@'127.0.0.1'" % password)
        for name in ("schema.sql", "constraints.sql"):
            with open(os.path.join(self.args.boinc_tree, "db", name)) as f:
                subprocess.run(["mariadb", "--no-defaults", "--socket=" + self.db.socket, "-u", "root", "bench"],
                               stdin=f, check=True)
        for d in ("bin", "cgi-bin", "templates", "download", "upload", "keys", "html/inc", "html/ops"):
            os.makedirs(os.path.join(self.project, d), exist_ok=True)
        with open(os.path.join(self.project, "config.xml"), "w") as f:
            f.write("<boinc>\n<config>\n<db_name>bench</db_name>\n<db_host>127.0.0.1:%d</db_host>\n"
                    "<db_user>bench</db_user>\n<db_passwd>%s</db_passwd>\n<download_dir>%s/download</download_dir>\n"
                    "<upload_dir>%s/upload</upload_dir>\n<uldl_dir_fanout>1024</uldl_dir_fanout>\n"
                    "<key_dir>%s/keys</key_dir>\n<enable_assignment>1</enable_assignment>\n<host>bench</host>\n"
                    "</config>\n<daemons>\n</daemons>\n<tasks>\n</tasks>\n</boinc>\n"
                    % (self.args.port, password, self.project, self.project, self.project))
        with open(os.path.join(self.project, "project.xml"), "w") as f:
            f.write("<boinc>\n</boinc>\n")
        with open(os.path.join(self.project, templates.INPUT_TEMPLATE_NAME), "w") as f:
            f.write(templates.INPUT_TEMPLATE)
        with open(os.path.join(self.project, templates.OUTPUT_TEMPLATE_NAME), "w") as f:
            f.write(templates.OUTPUT_TEMPLATE)
        # create_work behind a stopwatch: its share of each round is BOINC's.
        shutil.copy(os.path.join(self.args.boinc_tree, "tools", "create_work"),
                    os.path.join(self.project, "bin", "create_work.real"))
        self.create_work_log = os.path.join(self.work, "create_work.seconds")
        with open(os.path.join(self.project, "bin", "create_work"), "w") as f:
            f.write('#!/bin/sh\nstart=$(date +%%s.%%N)\n"$(dirname "$0")/create_work.real" "$@"\nstatus=$?\n'
                    'echo "$start $(date +%%s.%%N)" >> %s\nexit $status\n' % self.create_work_log)
        os.chmod(os.path.join(self.project, "bin", "create_work"), 0o755)
        self.fill()

    def fill(self):
        n, active = self.args.hosts, self.args.active
        platforms = {**OURS, **NOT_OURS}
        self.sql("INSERT INTO platform (id, create_time, name, user_friendly_name) VALUES %s" % ", ".join(
            "(%d, %d, '%s', '%s')" % (i, T0, p, p) for i, p in platforms.items()))
        self.sql("INSERT INTO app (id, create_time, name, user_friendly_name, non_cpu_intensive) VALUES "
                 "(%d, %d, 'taskscope', 'taskscope', 1), (%d, %d, 'crunch', 'Crunch', 0)"
                 % (APP_ID, T0, OTHER_APP_ID, T0))
        self.sql("INSERT INTO app_version (create_time, appid, version_num, platformid, plan_class, xml_doc) VALUES "
                 + ", ".join("(%d, %d, 100, %d, 'nci', '')" % (T0, APP_ID, i) for i in OURS)
                 + ", " + ", ".join("(%d, %d, 100, %d, '', '')" % (T0, OTHER_APP_ID, i) for i in platforms))
        self.sql("INSERT INTO user (id, create_time, email_addr, name, authenticator, project_prefs) "
                 "SELECT seq, %d, CONCAT('u', seq, '@example.org'), CONCAT('u', seq), CONCAT('auth', seq), "
                 "IF(seq %% 100 = 7, '<project_preferences><apps_selected><app_id>%d</app_id></apps_selected>"
                 "</project_preferences>', '') FROM seq_1_to_%d" % (T0 - 400 * DAY, OTHER_APP_ID, n))
        self.add_hosts(1, n, active)

    def add_hosts(self, first: int, last: int, active_up_to: int, now: int = T0):
        """Hosts first..last, each its own volunteer's; up to active_up_to
        asked for work in the last week, the others long ago."""
        kind = KINDS.format(id="seq")
        self.sql("INSERT IGNORE INTO user (id, create_time, email_addr, name, authenticator) SELECT seq, %d, "
                 "CONCAT('u', seq, '@example.org'), CONCAT('u', seq), CONCAT('auth', seq) FROM seq_%d_to_%d"
                 % (now, first, last))
        self.sql("INSERT INTO host (id, create_time, userid, rpc_time, os_name, os_version, p_vendor, p_model, "
                 "domain_name, venue, product_name) SELECT seq, %d, seq, IF(seq <= %d, %d - FLOOR(RAND(seq) * %d), "
                 "%d - %d - FLOOR(RAND(seq) * %d)), SUBSTRING_INDEX(k, '#', 1), "
                 "SUBSTRING_INDEX(SUBSTRING_INDEX(k, '#', 2), '#', -1), SUBSTRING_INDEX(SUBSTRING_INDEX(k, '#', 3), "
                 "'#', -1), SUBSTRING_INDEX(k, '#', -1), CONCAT('host', seq), '', '' FROM (SELECT seq, %s AS k "
                 "FROM seq_%d_to_%d) s"
                 % (now - 30 * DAY, active_up_to, now, WEEK - 3600, now, 100 * DAY, 1000 * DAY, kind, first, last))

    # ---- a week of the project ------------------------------------------

    def turn_over(self, now: int):
        """Of the fleet (hosts seen in the last five weeks) 2 % leave for
        good and as many new hosts attach; 85 % ask for work this week."""
        fleet = "rpc_time >= %d" % (now - 5 * WEEK)
        leaving = self.value("SELECT COUNT(*) FROM host WHERE %s" % fleet) * 2 // 100
        self.sql("UPDATE host SET rpc_time = rpc_time - 60 * 86400 WHERE %s ORDER BY RAND(%d) LIMIT %d"
                 % (fleet, now, leaving))
        if leaving:
            self.add_hosts(self.max_host + 1, self.max_host + leaving, self.max_host + leaving, now)
            self.max_host += leaving
            self.newly_seen += leaving
        self.sql("UPDATE host SET rpc_time = %d - FLOOR(RAND() * %d) WHERE %s AND rpc_time < %d AND RAND(%d) < 0.85"
                 % (now, DAY, fleet, now - DAY, now))

    def play_week(self, now: int):
        """After a round: 85 % of the hosts ask again in time and get their
        task; 80 % report it, the others time out; db_purge removes what is
        over and 14 days old."""
        returning = "SELECT id FROM host WHERE rpc_time >= %d" % (now - WEEK)
        self.sql("INSERT INTO result (create_time, workunitid, server_state, outcome, hostid, userid, report_deadline, "
                 "sent_time, name, appid, app_version_id, random, xml_doc_in) SELECT %d, w.id, 4, 0, s.target_id, "
                 "s.target_id, %d + w.delay_bound, %d, CONCAT(w.name, '_0'), w.appid, 1, 0, '' FROM workunit w "
                 "JOIN assignment s ON s.workunitid = w.id WHERE w.appid = %d AND w.error_mask = 0 AND NOT EXISTS "
                 "(SELECT 1 FROM result r WHERE r.workunitid = w.id) AND s.target_id IN (%s) AND RAND(%d) < 0.85"
                 % (now + DAY, now + DAY, now + DAY, APP_ID, returning, now))
        self.sql("INSERT IGNORE INTO host_app_version (host_id, app_version_id) SELECT DISTINCT hostid, 1 "
                 "FROM result WHERE appid = %d AND sent_time = %d" % (APP_ID, now + DAY))
        self.sql("UPDATE result SET server_state = 5, outcome = IF(RAND(id) < 0.8, 1, 3), received_time = %d "
                 "WHERE appid = %d AND server_state = 4 AND sent_time <= %d" % (now + 3 * DAY, APP_ID, now + DAY))
        self.sql("UPDATE result SET validate_state = 1 WHERE appid = %d AND outcome = 1 AND received_time = %d"
                 % (APP_ID, now + 3 * DAY))
        self.sql("UPDATE workunit w JOIN result r ON r.workunitid = w.id SET w.canonical_resultid = "
                 "IF(r.outcome = 1, r.id, 0), w.error_mask = IF(r.outcome = 1, 0, 8), w.assimilate_state = 2, "
                 "w.file_delete_state = 2, w.transition_time = %d WHERE r.appid = %d AND r.received_time = %d"
                 % (now + 3 * DAY, APP_ID, now + 3 * DAY))
        # Cancelled work units go through the transitioner and assimilator.
        self.sql("UPDATE workunit SET assimilate_state = 2, file_delete_state = 2 WHERE appid = %d "
                 "AND error_mask & 16 AND assimilate_state <> 2" % APP_ID)
        purged = "SELECT id FROM workunit WHERE appid = %d AND file_delete_state = 2 AND transition_time < %d" \
                 % (APP_ID, now + WEEK - 14 * DAY)
        self.sql("CREATE TEMPORARY TABLE p AS %s; DELETE r FROM result r JOIN p ON r.workunitid = p.id; "
                 "DELETE s FROM assignment s JOIN p ON s.workunitid = p.id; DELETE w FROM workunit w JOIN p "
                 "ON w.id = p.id" % purged)

    # ---- the rounds -----------------------------------------------------

    def measure(self, now: int) -> float:
        if os.path.exists(self.create_work_log):
            os.unlink(self.create_work_log)
        started = time.monotonic()
        done = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "admin", "taskscope-admin"), "measure",
                               self.project, "--every", "7", "--now", str(now)], capture_output=True, text=True,
                              env=dict(os.environ, PATH="/usr/sbin:/usr/bin:/sbin:/bin"))
        seconds = time.monotonic() - started
        self.create_work_seconds = 0.0
        if os.path.exists(self.create_work_log):
            with open(self.create_work_log) as f:
                for line in f:
                    start, end = map(float, line.split())
                    self.create_work_seconds += end - start
        if done.returncode != 0:
            raise RuntimeError("measure: %s%s" % (done.stdout, done.stderr))
        self.last_output = done.stdout
        if self.args.verbose:
            print(done.stdout, end="")
        # create_work stamps its rows with the real clock: moved to the round's.
        self.sql("UPDATE workunit SET create_time = %d WHERE appid = %d AND create_time > %d"
                 % (now, APP_ID, T0 + 100 * WEEK))
        return seconds

    def rows(self) -> dict:
        wu = self.value("SELECT COUNT(*) FROM workunit WHERE appid = %d" % APP_ID)
        res = self.value("SELECT COUNT(*) FROM result WHERE appid = %d" % APP_ID)
        asg = self.value("SELECT COUNT(*) FROM assignment s JOIN workunit w ON w.id = s.workunitid WHERE w.appid = %d"
                         % APP_ID)
        most = self.sql("SELECT IFNULL(MAX(n), 0), IFNULL(AVG(n), 0) FROM (SELECT COUNT(*) n FROM assignment s "
                        "JOIN host h ON h.id = s.target_id WHERE s.target_type = 1 AND h.rpc_time >= %d "
                        "GROUP BY s.target_id) t" % (self.now - WEEK))[0]
        return {"workunit": wu, "result": res, "assignment": asg, "most": int(most[0]), "mean": float(most[1])}

    def run(self) -> int:
        self.make()
        print("%5s %8s %11s %9s %9s %10s %10s %9s %7s %10s %9s" % (
            "round", "seconds", "create_work", "workunit", "result", "assignment", "newly seen", "asg/host", "sent",
            "cancelled", "asg gone"))
        table = {}
        problems = []
        for r in range(1, self.args.rounds + 1):
            self.now = T0 + (r - 1) * WEEK
            if r > 1:
                self.turn_over(self.now)
            seconds = self.measure(self.now)
            self.play_week(self.now)
            table[r] = dict(self.rows(), seconds=seconds, newly_seen=self.newly_seen)
            t = table[r]
            said = {key: int(m.group(1)) if m else 0 for key, m in (
                (key, re.search(pattern, self.last_output)) for key, pattern in (
                    ("sent", r"sent the task to (\d+)"), ("cancelled", r"cancelled (\d+) task"),
                    ("deleted", r"deleted (\d+) assignment")))}
            print("%5d %8.1f %11.1f %9d %9d %10d %10d %5d/%.2f %7d %10d %9d" % (
                r, seconds, self.create_work_seconds, t["workunit"], t["result"], t["assignment"], self.newly_seen, t["most"], t["mean"],
                said["sent"], said["cancelled"], said["deleted"]), flush=True)
            if t["most"] > 1:
                problems.append("round %d: a returning host has %d assignment rows" % (r, t["most"]))
        if self.args.rounds >= 2:
            last, second = table[self.args.rounds], table[2]
            for kind in ("workunit", "result", "assignment"):
                allowed = second[kind] + last["newly_seen"] - second["newly_seen"]
                if last[kind] > allowed:
                    problems.append("%s rows after round %d: %d, more than round 2's plus hosts newly seen (%d)"
                                    % (kind, self.args.rounds, last[kind], allowed))
        for p in problems:
            print("FAIL: " + p)
        return 1 if problems and self.args.check else 0

    def close(self):
        self.db.stop()
        if not self.args.work:
            shutil.rmtree(self.work, ignore_errors=True)


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--boinc-tree", help="a built BOINC server tree")
    p.add_argument("--boinc-tarball", help="or the tarball tests/server/build_server.py built a tree from...")
    p.add_argument("--boinc-cache", help="...in this folder")
    p.add_argument("--hosts", type=int, default=200_000)
    p.add_argument("--active", type=int, default=20_000)
    p.add_argument("--rounds", type=int, default=52)
    p.add_argument("--port", type=int, default=33306)
    p.add_argument("--work", help="keep the database and project here")
    p.add_argument("--check", action="store_true", help="exit 1 when rows pile up")
    p.add_argument("--verbose", action="store_true", help="print what each measure said")
    args = p.parse_args()
    if os.geteuid() != 0:
        print("the benchmark runs mariadbd as root; skipped")
        return 77
    if not args.boinc_tree:
        if not (args.boinc_tarball and args.boinc_cache):
            p.error("give --boinc-tree, or --boinc-tarball and --boinc-cache")
        sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
        import build_server
        args.boinc_tree = build_server.source_tree(args.boinc_cache, args.boinc_tarball)
    bench = Bench(args)
    try:
        return bench.run()
    finally:
        bench.close()


if __name__ == "__main__":
    sys.exit(main())
