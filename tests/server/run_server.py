#!/usr/bin/env python3
"""The task deployed on a real BOINC project server, end to end.

  run_server.py SCENARIO --package DIR --server-package DIR --worker FILE
                --boinc-source SOURCE --boinc-cache DIR --work-dir DIR

Scenarios: basic (one host runs the task beside the project's other
application; the output is uploaded, validated and ingested), restart (the
client is killed in the middle of the task and started again), two_hosts
(two clients on the same server), limits (work with its own estimates and
bounds: one result aborted at its time limit, one that crashes, one aborted
by the volunteer), admin (nothing but taskscope-admin after
make_project: install, measure, publish, a newer version, uninstall). Each
runs in a private network namespace: MariaDB, Apache and the project's daemons on 127.0.0.1, every client in a
namespace of its own. Exits 0 when every check passes, 1 otherwise, 77 when
it cannot run here (not root).
"""

import argparse
import csv
import io
import math
import os
import sqlite3
import shutil
import subprocess
import sys
import time
import traceback
from typing import Dict, List

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(HERE, "harness"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e", "harness"))

import build_server  # noqa: E402
from admin_scenario import AdminScenario  # noqa: E402
import netns  # noqa: E402
from records import Output  # noqa: E402
from sandbox import wait_for  # noqa: E402
from server import (OUTCOME_SUCCESS, PROJECT_HOST, SERVER_STATE_OVER, VALIDATE_STATE_VALID,  # noqa: E402
                    Server)
from outputs import read, report_rows, same_bytes, task_output, uploaded_output  # noqa: E402
from volunteer import Volunteer  # noqa: E402

TOOLS = ["boinc", "boinccmd", "unshare", "nsenter", "mount", "mariadbd", "mariadb-install-db", "mariadb",
         "apache2", "php", "python3"]


def nearest_rank(values, q):
    values = sorted(values)
    return values[max(1, math.ceil(q * len(values))) - 1]


class Host:
    """What the checks learn of one volunteer's host."""

    def __init__(self, volunteer: Volunteer):
        self.volunteer = volunteer
        self.hostid = 0
        self.output_text = ""
        self.output_file = ""


class Scenario:
    seconds = 4
    cycles = 10
    hosts = 1
    # The crunch work comes in the client's second scheduler request, a few
    # seconds after the task started; the first two run side by side.
    worker_seconds = [4, 6, 10]

    def __init__(self, args, server: Server):
        self.args = args
        self.server = server
        self.volunteers: List[Volunteer] = []
        self.work: List[List[str]] = []     # each host's work units
        self.problems: List[str] = []

    def set_up(self):
        a = self.args
        self.server.start(a.package, a.worker, a.record_check, a.report, a.assimilate)

    def deadline(self) -> float:
        return self.seconds * self.cycles + 180

    def create_work(self, h: int) -> List[str]:
        """Host h's work: one task, and crunch work for it to observe."""
        names = ["scope_%d" % h] + ["crunch_%d_%d" % (h, n + 1) for n in range(len(self.worker_seconds))]
        self.server.create_task_work(names[0], self.seconds, self.cycles)
        for name, seconds in zip(names[1:], self.worker_seconds):
            self.server.create_worker_work(name, seconds)
        return names

    def attach_all(self):
        """One host after the other: its work created, the client attached;
        once the host has all of it, the client asks for no more, so that
        the next host gets its own."""
        for h in range(1, self.hosts + 1):
            work = self.create_work(h)
            self.work.append(work)
            v = Volunteer(os.path.join(self.args.work_dir, "host%d" % h), "host%d" % h)
            self.volunteers.append(v)
            v.prepare()
            v.start_client()
            v.attach(self.server.url, "volunteer%d@server.test" % h)
            if h < self.hosts:
                wait_for(lambda: self.server.sent(work), 120, "host %d to get its work" % h, interval=1)
                v.boinccmd("--project", self.server.url, "nomorework")

    def drive(self):
        wait_for(lambda: self.server.task_results_done(self.hosts), self.deadline(),
                 "the task's results to be validated and assimilated", interval=2)

    def execute(self) -> int:
        started = time.monotonic()
        try:
            self.attach_all()
            self.drive()
            print("%s: attach to assimilated in %.0fs" % (type(self).__name__, time.monotonic() - started))
            hosts = [self.collect(v) for v in self.volunteers]
        finally:
            for v in self.volunteers:
                v.close()
        self.check(hosts)
        for p in self.problems:
            print("FAIL: " + p)
        if not self.problems:
            print("%s: all checks passed" % type(self).__name__)
        return 1 if self.problems else 0

    # ---- what the checks look at ----------------------------------------

    def collect(self, v: Volunteer) -> Host:
        host = Host(v)
        state = v.client_state()
        for project in state.iter("project"):
            if project.findtext("master_url") == self.server.url:
                host.hostid = int(project.findtext("hostid", "0"))
        # The output as the server received it (the client deletes its own
        # once the result is reported).
        names = [r["name"] for r in self.server.results(self.server.task) if r["hostid"] == host.hostid]
        host.output_file = uploaded_output(self.server.project, names[-1]) if names else None
        if host.output_file:
            host.output_text = read(host.output_file)
        return host

    def fail(self, text: str):
        self.problems.append(text)

    def check(self, hosts: List[Host]):
        server = self.server
        task_results = server.results(server.task)
        worker_results = server.results(server.worker)
        report = report_rows(server.report_db)
        ids = sorted(h.hostid for h in hosts)
        if len(set(ids)) != len(hosts) or 0 in ids:
            self.fail("host ids from the server: %s" % ids)
        for host in hosts:
            self.check_host(host, task_results, worker_results, report)
        if sorted(report["hosts"]) != ids:
            self.fail("report's hosts %s, server's %s" % (sorted(report["hosts"]), ids))
        self.check_report_figures()

    def report_table(self, name: str) -> List[Dict[str, str]]:
        done = subprocess.run([self.args.report, "csv", "--db", self.server.report_db, name],
                              capture_output=True, text=True)
        if done.returncode != 0:
            self.fail("taskscope-report csv %s: %s" % (name, done.stderr.strip()))
            return []
        return list(csv.DictReader(io.StringIO(done.stdout)))

    def check_report_figures(self):
        """The page's figures of crunch are the exact ones within 1 %, its
        version is the server's, and claimed processors read 1 where every
        result claimed 1; the task itself is the measurement, apart."""
        if not os.path.exists(self.server.report_db):
            return
        versions = self.report_table("versions")
        crunch = [r for r in versions if r["application"] == "crunch"]
        if [(r["version"], r["platform"]) for r in crunch] != [("1.00", "x86_64-pc-linux-gnu")]:
            self.fail("the report's crunch versions: %s" % [(r["version"], r["platform"]) for r in crunch])
            return
        row = crunch[0]
        with sqlite3.connect(self.server.report_db) as db:
            finished = list(db.execute("SELECT final_elapsed, final_cpu_time FROM results "
                                       "WHERE app_name = 'crunch' AND finished = 1"))
            claimed = [c for (c,) in db.execute("SELECT claimed_cpus FROM results WHERE app_name = 'crunch'")]

        for column, values in (("elapsed p50 (s)", [e for e, _ in finished if e is not None]),
                               ("CPU time p50 (s)", [c for _, c in finished if c is not None])):
            if not values or not row[column]:
                self.fail("the report's crunch %s: %r from %s" % (column, row[column], values))
                continue
            exact = nearest_rank(values, 0.5)
            if abs(float(row[column]) - exact) > 0.01 * abs(exact):
                self.fail("the report's crunch %s is %s, the exact median %.6g" % (column, row[column], exact))
        if set(claimed) == {1.0} and row["CPUs claimed p50"] != "1":
            self.fail("every crunch result claimed 1 CPU, the report says %s" % row["CPUs claimed p50"])
        if any(r["application"] == "taskscope" for r in versions):
            self.fail("the task's own application is among the observed versions")
        measurement = self.report_table("measurement")
        if [r["application"] for r in measurement] != ["taskscope"]:
            self.fail("the measurement's table: %s" % measurement)
            return
        self.check_measurement_cost(measurement[0])

    def check_measurement_cost(self, row: Dict[str, str]):
        """What the measurement cost is known from the first result back: the
        assimilator's hook adds each task result's figures as the server
        holds them (the task cannot record its own end)."""
        done = [r for r in self.server.results(self.server.task) if r["server_state"] == SERVER_STATE_OVER]
        if row["finished"] != str(len(done)):
            self.fail("the measurement's finished results: %s, the server's %d" % (row["finished"], len(done)))

        for column, key in (("elapsed p50 (s)", "elapsed_time"), ("CPU time p50 (s)", "cpu_time")):
            exact = nearest_rank([r[key] for r in done], 0.5)
            if not row[column] or abs(float(row[column]) - exact) > 0.001 * abs(exact) + 0.001:
                self.fail("the measurement's %s is %r, the server's median %.6g" % (column, row[column], exact))
        peak = self.server.project.rows("SELECT MAX(r.peak_working_set_size) FROM result r JOIN app a "
                                        "ON r.appid = a.id WHERE a.name = '%s'" % self.server.task.name)
        if float(peak[0][0] or 0) > 0 and not row["working set p99 (MiB)"]:
            self.fail("the server has the task's peak working set, the measurement's table not: %s" % row)

    def check_host(self, host: Host, task_results, worker_results, report):
        mine = [r for r in task_results if r["hostid"] == host.hostid]
        if len(mine) != 1:
            self.fail("host %d ran %d task results: %s" % (host.hostid, len(mine), mine))
            return
        r = mine[0]
        if (r["server_state"], r["outcome"], r["validate_state"]) != (SERVER_STATE_OVER, OUTCOME_SUCCESS, VALIDATE_STATE_VALID):
            self.fail("task result %s: server state %d, outcome %d, validate state %d"
                      % (r["name"], r["server_state"], r["outcome"], r["validate_state"]))
        if r["canonical"] != r["id"]:
            self.fail("task result %s is not its work unit's canonical result" % r["name"])
        self.check_program(host)
        self.check_output(host)
        # The other application's results, as the report holds them.
        sent = {w["wu"] for w in worker_results if w["hostid"] == host.hostid}
        reported = {wu: finished for (hostid, wu, app, finished, elapsed) in report["results"]
                    if hostid == host.hostid and app == "crunch"}
        # The client uploads each output after the result leaves its active
        # list: the task waits for the upload to end and then has the times.
        untimed = sorted(wu for (hostid, wu, app, finished, elapsed) in report["results"]
                         if hostid == host.hostid and app == "crunch" and finished and elapsed is None)
        if untimed:
            self.fail("finished crunch results of host %d without their final times: %s" % (host.hostid, untimed))
        if not sent:
            self.fail("the server sent host %d no crunch work" % host.hostid)
        if not reported or not any(reported.values()):
            self.fail("the report holds no finished crunch result of host %d: %s" % (host.hostid, reported))
        if set(reported) - sent:
            self.fail("the report has crunch work units the server did not send host %d: %s"
                      % (host.hostid, sorted(set(reported) - sent)))
        if (host.hostid, r["wu"]) not in {(h, wu) for (h, wu, app, f, elapsed) in report["results"] if app == "taskscope"}:
            self.fail("the report does not hold the task's own result %s on host %d" % (r["wu"], host.hostid))
        if host.output_text:
            self.check_final_times(host, r, worker_results, sorted(wu for wu, finished in reported.items() if finished))

    def check_final_times(self, host: Host, task_result, worker_results, ended: List[str]):
        """Every crunch result the task followed to its end carries the final
        times the server recorded, also when the client reported it and let
        it go between two cycles."""
        server_of = {w["wu"]: w for w in worker_results if w["hostid"] == host.hostid}
        durations = {f[1].split("|", 1)[1]: f for f in Output(host.output_text).records("duree")}
        stderr = self.server.stderr_of(task_result["id"])
        sources: Dict[str, int] = {}
        for wu in ended:
            record, row = durations.get(wu), server_of.get(wu)
            if record is None or row is None:
                self.fail("host %d: crunch result %s ended while observed, without final times (duree %s, server %s)"
                          % (host.hostid, wu, record, row))
                continue
            # ...;CPU;ELAPSED; as the client wrote them.
            cpu, elapsed = float(record[-3]), float(record[-2])
            for what, got, want in (("CPU", cpu, row["cpu_time"]), ("elapsed", elapsed, row["elapsed_time"])):
                if abs(got - want) > max(1.0, 0.02 * want):
                    self.fail("host %d: %s final %s time %.6f, the server has %.6f" % (host.hostid, wu, what, got, want))
            source = "state"
            for kept in ("old_results", "job_log"):
                if "Temps finaux de %s: %s" % (row["name"], kept) in stderr:
                    source = kept
            sources[source] = sources.get(source, 0) + 1
        print("host %d: %d crunch results ended while observed, %d with final times (%s)"
              % (host.hostid, len(ended), sum(sources.values()),
                 ", ".join("%s %d" % item for item in sorted(sources.items())) or "none"))

    def check_program(self, host: Host):
        """The client runs the package's files, downloaded and signature-checked."""
        for name, source in self.server.task.files.items():
            if name == "version.xml":
                continue
            got = os.path.join(host.volunteer.project_dir(), name)
            if not os.path.exists(got) or not same_bytes(got, source):
                self.fail("host %d: %s differs from the package's" % (host.hostid, name))

    def check_output(self, host: Host):
        """The uploaded output."""
        if not host.output_text:
            self.fail("host %d: no task output in %s" % (host.hostid, host.output_file))
            return
        done = subprocess.run([self.args.record_check, host.output_file], capture_output=True, text=True)
        if done.returncode != 0:
            self.fail("record_check on host %d's output: %s" % (host.hostid, done.stdout))
        out = Output(host.output_text)
        credit = out.records("Credit_cycle")
        if not credit or credit[0][2] != str(self.cycles):
            self.fail("host %d: Credit_cycle records %s, want %d cycles (the work unit's -n)"
                      % (host.hostid, credit, self.cycles))
        own = [f for f in out.records("resources") if f[2].startswith("scope_")]
        if not own or own[0][-1] != "0.01 CPUs":
            self.fail("host %d: the task's own resources %s, want 0.01 CPUs (plan class nci)" % (host.hostid, own))
        hostids = {f[1] for f in out.records("hostid")}
        if hostids != {str(host.hostid)}:
            self.fail("host %d: hostid records %s" % (host.hostid, sorted(hostids)))
        if not out.cycles or out.cycles[-1] != self.cycles:
            self.fail("host %d: cycles %s, want the last to be %d" % (host.hostid, out.cycles, self.cycles))
        self.check_blocks(host, out)

    def check_blocks(self, host: Host, out: Output):
        if len(out.blocks) != 1 or out.cycles != list(range(1, self.cycles + 1)):
            self.fail("host %d: %d process blocks, cycles %s" % (host.hostid, len(out.blocks), out.cycles))


class Basic(Scenario):
    """One host runs the task beside the project's other application: six
    crunch results, each longer than a cycle so that the task sees it run,
    each reported as soon as the project's request delay (7 s) allows: the
    client uploads, reports and forgets most of them between two cycles."""
    seconds = 15
    cycles = 5
    worker_seconds = [10, 12, 14, 16, 18, 20]


class Restart(Scenario):
    """The client is killed while the task runs, and started again: the
    task resumes from its checkpoint and the result still comes through."""
    seconds = 3
    cycles = 12
    worker_seconds = [4, 8, 30]

    def drive(self):
        v = self.volunteers[0]
        output = wait_for(lambda: task_output(v), 120, "the task to start")
        # Killed once the client has all its work (a reply lost with the
        # client would leave the crunch work on the server, in progress).
        wait_for(lambda: self.server.sent(self.work[0]) and v.holds(self.work[0]), 60,
                 "the host to get its work", interval=1)
        done = len(Output(read(output)).cycles)
        wait_for(lambda: len(Output(read(output)).cycles) >= done + 2, self.seconds * 4 + 30, "two more cycles of the task")
        orphans = v.kill_client()
        # The runtime ends a task whose client is gone; give it the chance.
        try:
            wait_for(lambda: not any(os.path.exists("/proc/%d" % p) for p in orphans), 60, "the orphaned tasks to end")
        except TimeoutError:
            self.fail("tasks %s outlived their killed client by 60s" % orphans)
            v._end_left_over_tasks()
        v.start_client()
        super().drive()

    def check_blocks(self, host: Host, out: Output):
        cycles = out.cycles
        if len(out.blocks) != 2:
            self.fail("host %d: %d process blocks after the restart, want 2" % (host.hostid, len(out.blocks)))
            return
        # A kill between a cycle and its checkpoint makes the resumed task do
        # that cycle again; nothing else is repeated or skipped.
        first, resumed = out.blocks[0].cycles, out.blocks[1].cycles
        consecutive = all(b == a + 1 for block in (first, resumed) for a, b in zip(block, block[1:]))
        if (not first or not resumed or first[0] != 1 or resumed[0] not in (first[-1], first[-1] + 1)
                or not consecutive or cycles[-1] != self.cycles):
            self.fail("host %d: cycles %s do not go on from the checkpoint" % (host.hostid, cycles))


class TwoHosts(Scenario):
    """Two clients, two hosts, one server."""
    hosts = 2


class Limits(Scenario):
    """Crunch work with estimates and bounds of its own: three results that
    end well, one whose rsc_fpops_bound is too small for it (the client
    aborts it at the time limit, 197), one that crashes, one the volunteer
    aborts while it runs (203). The records, the report and its CSV agree
    with the project's database and the client's flops."""
    seconds = 10
    cycles = 24
    # The client skips its benchmarks, so it takes 1 GFLOPS for crunch;
    # the checks read the flops it holds.
    assumed_flops = 1e9
    good = {"rsc_fpops_est": 4e9, "rsc_fpops_bound": 1e13, "rsc_memory_bound": 5e8, "rsc_disk_bound": 1e9}

    def create_work(self, h: int) -> List[str]:
        f = self.assumed_flops
        plan = [("crunch_%d_ok_%d" % (h, n), dict(seconds=6 + 2 * n, limits=dict(self.good, rsc_fpops_est=(2 + n) * f)))
                for n in range(3)]
        # A time limit of 125 s (over the client's 120 s floor) for 300 s of work.
        plan.append(("crunch_%d_limit" % h, dict(seconds=300, limits=dict(self.good, rsc_fpops_est=60 * f,
                                                                           rsc_fpops_bound=125 * f))))
        # Crashes once the task has seen it run (it looks every 10 s).
        plan.append(("crunch_%d_crash" % h, dict(seconds=60, crash_after=25, limits=self.good)))
        plan.append(("crunch_%d_abort" % h, dict(seconds=200, limits=self.good)))
        names = ["scope_%d" % h] + [name for name, _ in plan]
        self.server.create_task_work(names[0], self.seconds, self.cycles)
        for name, work in plan:
            self.server.create_worker_work(name, **work)
        return names

    def drive(self):
        v = self.volunteers[0]
        aborted = "crunch_1_abort_0"
        output = wait_for(lambda: task_output(v), 120, "the task to start")
        # Aborted once the task follows it running.
        wait_for(lambda: (";resources;%s;" % aborted) in read(output), 120, "the task to see %s run" % aborted, interval=1)
        v.boinccmd("--task", self.server.url, aborted, "abort")
        # After a result's error the client holds off the project for
        # minutes; asked to update, it reports at once, as a volunteer would.
        def reported():
            v.boinccmd("--project", self.server.url, "update", check=False)
            return self.server.task_results_done(self.hosts)
        wait_for(reported, self.deadline(), "the task's result to be validated and assimilated", interval=10)

    def check_final_times(self, host: Host, task_result, worker_results, ended: List[str]):
        """The results that ended well; the others are checked in check_limits."""
        good = {w["wu"] for w in worker_results if w["outcome"] == OUTCOME_SUCCESS}
        super().check_final_times(host, task_result, worker_results, [wu for wu in ended if wu in good])

    def check(self, hosts: List[Host]):
        super().check(hosts)
        if hosts and hosts[0].output_text:
            self.check_limits(hosts[0])

    def check_limits(self, host: Host):
        flops = [float(v.findtext("flops")) for v in host.volunteer.client_state().iter("app_version")
                 if v.findtext("app_name") == "crunch"]
        if len(flops) != 1:
            self.fail("the client's crunch versions' flops: %s" % flops)
            return
        rows = self.server.project.rows(
            "SELECT r.name, w.name, w.rsc_fpops_est, w.rsc_fpops_bound, w.rsc_memory_bound, w.rsc_disk_bound, "
            "r.exit_status, r.outcome, r.cpu_time, r.elapsed_time FROM result r JOIN workunit w "
            "ON r.workunitid = w.id JOIN app a ON r.appid = a.id WHERE a.name = 'crunch' AND r.hostid = %d"
            % host.hostid)
        server = {r[0]: {"wu": r[1], "limits": [float(x) for x in r[2:6]] + flops, "exit_status": int(r[6]),
                         "outcome": int(r[7]), "cpu": float(r[8]), "elapsed": float(r[9])} for r in rows}
        out = Output(host.output_text)
        limits = {f[2]: f[3:8] for f in out.records("limits")}
        failures = {f[2]: f[3:7] for f in out.records("failure")}
        # The results the task followed: those it saw in the client's hands.
        followed = {f[2] for f in out.records("resources")}
        for name in ("crunch_1_limit_0", "crunch_1_abort_0", "crunch_1_crash_0"):
            if name not in followed:
                self.fail("host %d: the task did not follow %s" % (host.hostid, name))
        server = {name: row for name, row in server.items() if name in followed}
        close = lambda a, b, within: abs(a - b) <= within * max(abs(b), 1e-300)  # noqa: E731
        for name, want in sorted(server.items()):
            got = limits.get(name)
            if got is None or [x for x in got if x == ""] or not all(
                    close(float(g), w, 1e-6) for g, w in zip(got, want["limits"])):
                self.fail("host %d: %s's limits record %s, the project's work unit and the client's flops %s"
                          % (host.hostid, name, got, want["limits"]))
            failed = want["outcome"] != OUTCOME_SUCCESS
            if failed != (name in failures):
                self.fail("host %d: %s ended with outcome %d, exit status %d; failure record %s"
                          % (host.hostid, name, want["outcome"], want["exit_status"], failures.get(name)))
                continue
            if not failed:
                continue
            status, state, cpu, elapsed = failures[name]
            if int(status) != want["exit_status"] or (cpu and abs(float(cpu) - want["cpu"]) > max(1.0, 0.02 * want["cpu"])) \
                    or abs(float(elapsed) - want["elapsed"]) > max(1.0, 0.02 * want["elapsed"]):
                self.fail("host %d: %s's failure record %s, the project's exit status %d, CPU %.6f, elapsed %.6f"
                          % (host.hostid, name, failures[name], want["exit_status"], want["cpu"], want["elapsed"]))
        expected = {"crunch_1_limit_0": lambda s: s == 197, "crunch_1_abort_0": lambda s: s == 203,
                    "crunch_1_crash_0": lambda s: s not in (0, 197, 203)}
        for name, fits in expected.items():
            if name not in server or not fits(server[name]["exit_status"]):
                self.fail("the project's %s: %s" % (name, server.get(name)))
        self.check_limit_tables(server, flops[0])

    def check_limit_tables(self, server: Dict[str, dict], flops: float):
        """csv errors counts each exit status; csv limits' estimate error is
        the exact one within 1 %, from the records' elapsed times and the
        project's figures."""
        by_wu = {r["wu"]: r for r in server.values()}
        with sqlite3.connect(self.server.report_db) as db:
            stored = list(db.execute("SELECT workunit, fpops_est, fpops_bound, memory_bound, disk_bound, flops, "
                                     "exit_status, final_elapsed FROM results WHERE app_name = 'crunch'"))
        counts: Dict[str, int] = {}
        ratios = []
        for wu, est, bound, memory, disk, got_flops, status, elapsed in stored:
            want = by_wu.get(wu)
            if want is None:
                continue
            if [est, bound, memory, disk, got_flops] != want["limits"]:
                self.fail("the report's limits of %s: %s, the project's %s" % (wu, [est, bound, memory, disk, got_flops],
                                                                               want["limits"]))
            if (status if status is not None else 0) != want["exit_status"]:
                self.fail("the report's exit status of %s: %s, the project's %d" % (wu, status, want["exit_status"]))
            if status is not None:
                counts[str(status)] = counts.get(str(status), 0) + 1
            elif elapsed:
                ratios.append(elapsed / (want["limits"][0] / flops))
        errors = {r["exit status"]: r for r in self.report_table("errors") if r["application"] == "crunch"}
        if {s: int(r["results"]) for s, r in errors.items()} != counts:
            self.fail("csv errors: %s, the report's results %s" % (errors, counts))
        if errors.get("197", {}).get("meaning") != "time limit exceeded":
            self.fail("csv errors' 197: %s" % errors.get("197"))
        limits = [r for r in self.report_table("limits") if r["application"] == "crunch"]
        if len(limits) != 1 or not ratios:
            self.fail("csv limits' crunch rows: %s (estimate errors %s)" % (limits, ratios))
            return
        row, exact = limits[0], nearest_rank(ratios, 0.5)
        if not row["estimate error p50"] or abs(float(row["estimate error p50"]) - exact) > 0.01 * exact:
            self.fail("csv limits' estimate error p50 %r, the exact %.6g" % (row["estimate error p50"], exact))
        # The result stopped at its limit came to it: elapsed / limit about 1.
        if not row["time limit max"] or not 0.98 <= float(row["time limit max"]) <= 1.1:
            self.fail("csv limits' time limit max %r, want about 1" % row["time limit max"])
        print("limits: estimate error p50 %s (exact %.6g), time limit max %s; errors %s"
              % (row["estimate error p50"], exact, row["time limit max"], counts))


SCENARIOS = {"basic": Basic, "restart": Restart, "two_hosts": TwoHosts, "admin": AdminScenario, "limits": Limits}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--package", required=True, help="the release package directory")
    parser.add_argument("--worker", required=True, help="the e2e worker, the project's other application")
    parser.add_argument("--server-package", required=True,
                        help="the server package directory (scripts/release.sh server): the validator's record_check, "
                             "the assimilator's hook and taskscope-report")
    parser.add_argument("--boinc-source", "--boinc-tarball", dest="boinc_source", required=True,
                        help="BOINC's sources: a third-party source's name, a tarball or a tree")
    parser.add_argument("--boinc-cache", required=True, help="where the server is built, once per source")
    parser.add_argument("--work-dir", required=True, help="throw-away directory for clients, logs and the report")
    args = parser.parse_args()
    args.server_package = os.path.abspath(args.server_package)
    args.record_check = os.path.join(args.server_package, "record_check")
    args.report = os.path.join(args.server_package, "taskscope-report")
    args.assimilate = os.path.join(args.server_package, "taskscope_assimilate")
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("server: %s not found (scripts/install-deps.sh installs them)" % ", ".join(missing))
        return 1
    netns.enter([PROJECT_HOST])
    boinc_src = build_server.source_tree(args.boinc_cache, args.boinc_source)
    for package in (args.package, args.server_package):
        if not os.path.isdir(package):
            # The packages' build was skipped: a source it needs cannot be had.
            print("server: no package %s (scripts/release.sh makes it)" % package)
            return build_server.third_party.skip_status()
    if os.path.exists(args.work_dir):
        shutil.rmtree(args.work_dir)
    os.makedirs(args.work_dir)
    server = Server(os.path.abspath(args.work_dir), boinc_src)
    scenario = SCENARIOS[args.scenario](args, server)
    try:
        started = time.monotonic()
        scenario.set_up()
        print("server: set up in %.0fs" % (time.monotonic() - started))
        return scenario.execute()
    except (TimeoutError, RuntimeError, subprocess.SubprocessError, OSError):
        traceback.print_exc()
        for v in scenario.volunteers:
            print("---- %s's client log (last 40 lines) ----" % v.name)
            try:
                print("\n".join(v.client_log().splitlines()[-40:]))
            except OSError:
                pass
        print("server logs: %s" % os.path.join(args.work_dir, "server-logs"))
        return 1
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
