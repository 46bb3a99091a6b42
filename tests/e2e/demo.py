#!/usr/bin/env python3
"""The newcomer's demo: the release package run by a real BOINC client in a
throw-away folder with three sample projects, offline.

  demo.py --package DIR --worker FILE --record-check FILE --work-dir DIR [--seconds S --cycles N]
          [--report-tool FILE]

Prints the records the task wrote, a short summary per project and where
the files are; stops the client it started. With --report-tool, loads the
output file into a report database and writes the HTML report beside it. Needs root (a private network
namespace keeps everything on loopback).
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "harness"))

import netns  # noqa: E402
from checks import Run  # noqa: E402
from run_e2e import HOSTS, observed_projects, task_project  # noqa: E402
from sandbox import Sandbox  # noqa: E402


def summary(run: Run):
    out = run.output
    followed, finished, still = {}, {}, {}
    for f in out.records("resources"):
        followed.setdefault(f[4], set()).add(f[2])
    for f in out.records("run"):
        # A finish group's run record ends with an empty field; a closing one does not.
        (finished if f[-1] == "" else still).setdefault(f[4], set()).add(f[2])
    rows = [(project, r.findtext("name"), r.findtext("state")) for project, r in run.state_results()]
    print("\nPer project: the client's results | what the task's records say of them")
    print("  %-8s %8s %6s | %9s %9s %17s" % ("project", "results", "done", "followed", "finished", "still run at end"))
    for project in sorted({p for p, _, _ in rows}):
        mine = [(n, s) for p, n, s in rows if p == project]
        print("  %-8s %8d %6d | %9d %9d %17d" % (
            project, len(mine), sum(s == "5" for _, s in mine), len(followed.get(project, ())),
            len(finished.get(project, ())), len(still.get(project, ()))))
    print("  (done: the client took the result to state 5; finished: its group of finish records is in the file;\n"
          "   still run at end: the task ended first and wrote a closing run record for it)")
    print("Cycles run: %s; task processes: %d" % (out.cycles[-1] if out.cycles else 0, len(out.blocks)))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--package", required=True)
    parser.add_argument("--worker", required=True)
    parser.add_argument("--record-check", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--cycles", type=int, default=6)
    parser.add_argument("--report-tool", help="taskscope-report, to write the report of the run")
    args = parser.parse_args()
    netns.enter(HOSTS)
    if os.path.exists(args.work_dir):
        shutil.rmtree(args.work_dir)
    os.makedirs(args.work_dir)
    sandbox = Sandbox(os.path.abspath(args.work_dir), args.worker)
    sandbox.write(observed_projects(args.seconds * args.cycles),
                  task_project(os.path.abspath(args.package), args.seconds, args.cycles))
    run = Run(sandbox, args.seconds, args.cycles)
    print("BOINC data directory: %s" % sandbox.data_dir)
    print("Projects: Alpha (2 short results), Beta (1 result, half a CPU), Gamma (1 long result), "
          "Scope (this task: -c %d -n %d)" % (args.seconds, args.cycles))
    started = time.monotonic()
    try:
        sandbox.start_client()
        print("Client started (pid %d); waiting for the task..." % sandbox.client.pid)
        run.watch_task_start()
        shown = 0
        deadline = time.monotonic() + args.seconds * args.cycles + 120
        while time.monotonic() < deadline:
            cycle = run.last_cycle()
            if cycle > shown:
                print("  task cycle %d (%.0fs)" % (cycle, time.monotonic() - started), flush=True)
                shown = cycle
            if run._task_ended():
                break
            time.sleep(0.5)
        else:
            print("The task did not end in time.")
    finally:
        sandbox.stop_client()
        print("Client stopped.")
    run.collect(args.record_check)
    print("\n==== The task's output file (%d lines) ====" % len(run.output.lines))
    print(run.output.text, end="")
    print("==== Record check ====")
    print(run.record_check_text.rstrip())
    summary(run)
    print("\nFiles:")
    print("  output file:   %s" % run.output_path())
    print("  cache file:    %s" % sandbox.project_path(sandbox.task, "cache"))
    print("  client state:  %s" % os.path.join(sandbox.data_dir, "client_state.xml"))
    print("  client log:    %s" % os.path.join(sandbox.root, "client_1.log"))
    print("  task stderr:   in client_state.xml, <stderr_out> of result %s" % sandbox.task.result_name)
    report_ok = True
    if args.report_tool:
        report_ok = write_report(args.report_tool, args.work_dir, run.output_path())
    return 0 if run.record_check_rc == 0 and report_ok else 1


def write_report(tool: str, work_dir: str, output_path: str) -> bool:
    """What a project administrator does with uploaded output files."""
    db = os.path.join(os.path.abspath(work_dir), "report.sqlite")
    page = os.path.join(os.path.abspath(work_dir), "report.html")
    print("\n==== Report ====", flush=True)
    ok = subprocess.run([tool, "ingest", "--db", db, output_path]).returncode == 0
    ok = ok and subprocess.run([tool, "html", "--db", db, "-o", page]).returncode == 0
    if ok:
        print("  database:      %s" % db)
        print("  report:        %s (open it in a browser; it needs no network)" % page)
    return ok


if __name__ == "__main__":
    sys.exit(main())
