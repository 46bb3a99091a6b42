#!/usr/bin/env python3
"""End-to-end runs of the packaged task under a real BOINC client.

  run_e2e.py SCENARIO --package DIR --worker FILE --record-check FILE --work-dir DIR [--emulator CMD]
             [--client DIR [--client-version VERSION]] [--gpu-runtimes DIR]
  run_e2e.py SCENARIO --wine EXE --worker FILE --record-check FILE --work-dir DIR

Scenarios: basic (one short run while observed results run and finish),
restart (the client stopped and started again while the task runs),
network (network activity suspended at the end of the run), observer (the
task in test mode, started beside the client by the runner, through
--emulator when the package is for another processor), gpu (a client that
reports a coprocessor, substitute vendor runtimes from --gpu-runtimes), and
more (see README.md). Each runs in a private network namespace with its own
throw-away data directory, checks the task's records against what the
client knows, and exits 0 when every check passes, 1 otherwise, 77 when it
cannot run here (not root).

The client is Debian's (boinc and boinccmd on PATH) unless --client names
the directory of another build (scripts/build-boinc-client.sh). A client
missing there skips the run (77), or fails it with --client-required or
TASKSCOPE_E2E_REQUIRE_CLIENTS=1 in the environment (as CI sets it);
--client-version fails a run whose client reports another version.

With --wine the Windows program runs under wine in test mode beside the
client (which runs only the observed projects), started and stopped by the
harness: the restart scenario kills it in the middle of the run.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import time
import traceback
from typing import Optional

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(HERE, "harness"))

import netns  # noqa: E402
from checks import CHECKS, Run  # noqa: E402
from checks import (finish_groups, header_blocks, network_extension, one_process_cycles,  # noqa: E402
                    records_well_formed, resumed_cycles, time_fields)
from sandbox import ClientPrograms, ObservedProject, Sandbox, TaskProject, Workunit, main_program  # noqa: E402
from gpu_checks import COPROC_OPTION, coprocessor_reported, gpu_inventory, runtime_environment  # noqa: E402
from upload_handler import UploadHandler  # noqa: E402
from own_client_checks import (UPLOAD_MARGIN, ended_before_deadline, other_client_refused,  # noqa: E402
                               own_client_observed, port_found)
from checks import first_sight_records, host_records, task_result_done  # noqa: E402
from test_mode_task import WINE, TestModeTask, file_modes, task_ended_well, windows_path  # noqa: E402

HOSTS = ["alpha.e2e.test", "beta.e2e.test", "gamma.e2e.test", "scope.e2e.test"]


def observed_projects(run_seconds: int, alpha_uploads: str = ""):
    """Three observed projects: Alpha's two results finish during the run
    (their outputs sent to `alpha_uploads`, when given), Beta's result
    claims half a processor (so the client gives it a resources text) and
    was received after the task started counting new work, Gamma's result
    runs past the end of the task."""
    return [
        ObservedProject("alpha.e2e.test", "Alpha", 101, "crunch", "Crunch",
                        workunits=[Workunit("alpha_1", 6, megabytes=24, upload_url=alpha_uploads),
                                   Workunit("alpha_2", 9, megabytes=32, upload_url=alpha_uploads)]),
        ObservedProject("beta.e2e.test", "Beta", 202, "sieve", "Sieve", avg_ncpus=0.5,
                        workunits=[Workunit("beta_1", 7, received_ago=-600)]),
        ObservedProject("gamma.e2e.test", "Gamma", 404, "slow", "Slow",
                        workunits=[Workunit("gamma_1", run_seconds + 300, megabytes=8)]),
    ]


def task_project(package: str, seconds: int, cycles: int, port_option: str = "-p 31416 ", **more) -> TaskProject:
    return TaskProject("scope.e2e.test", "Scope", 303, package, "%s-c %d -n %d" % (port_option, seconds, cycles),
                       **more)


class Scenario:
    seconds = 4
    cycles = 8
    checks = []
    # An earlier task of the project closed its count of new work this long
    # before the sandbox was written, so every result the client holds is
    # new; None: no earlier task, the count starts with this one.
    earlier_task_closed_ago: Optional[int] = 3600
    # Alpha's outputs go through an upload handler that holds each upload
    # this many cycles; None: Alpha's results have nothing to upload.
    upload_cycles: Optional[float] = None

    def __init__(self, args):
        self.args = args
        self.sandbox = Sandbox(args.work_dir, args.worker, programs=args.programs)
        self.run = Run(self.sandbox, self.seconds, self.cycles)

    def deadline(self) -> float:
        return self.seconds * self.cycles + 90

    def alpha_uploads(self) -> str:
        if self.upload_cycles is None:
            return ""
        self.run.uploads = UploadHandler(self.upload_cycles * self.seconds)
        return self.run.uploads.url(HOSTS[0])

    def setup(self):
        now = int(time.time())
        self.sandbox.write(observed_projects(self.seconds * self.cycles, self.alpha_uploads()),
                           task_project(self.args.package, self.seconds, self.cycles), created=now)
        if self.earlier_task_closed_ago is not None:
            self.run.counting_from = now - self.earlier_task_closed_ago
            self.sandbox.leave_earlier_cache(self.run.counting_from)

    def drive(self):
        self.sandbox.start_client()
        self.run.watch_task_start()
        self.run.wait_task_end(self.deadline())

    def execute(self) -> int:
        self.setup()
        started = time.monotonic()
        try:
            self.drive()
        finally:
            self.sandbox.stop_client()
            if self.run.uploads is not None:
                self.run.uploads.close()
        self.run.collect(self.args.record_check)
        print("%s: task and client done in %.0fs" % (type(self).__name__, time.monotonic() - started))
        return self.run.report(self.checks)


class Basic(Scenario):
    """One short run while the observed results run and finish, Alpha's
    uploading for longer than a cycle after they leave the active list."""
    checks = CHECKS["basic"]
    upload_cycles = 1.5


class Restart(Scenario):
    """The client is stopped after the task checkpointed, and started again
    on the same data directory: the task resumes where it was."""
    seconds = 3
    cycles = 10
    checks = CHECKS["restart"]

    def drive(self):
        self.sandbox.start_client()
        self.run.watch_task_start()
        self.run.wait_checkpoint(min_cycles=3, timeout=self.seconds * 6 + 30)
        self.sandbox.stop_client()
        self.run.note_stop()
        time.sleep(2)
        self.sandbox.start_client()
        self.run.watch_task_start()
        self.run.wait_task_end(self.deadline())


class Network(Scenario):
    """Network activity suspended before the run ends: the run goes on one
    cycle at a time until it is allowed again."""
    seconds = 3
    cycles = 4
    extra_cycles = 2
    checks = CHECKS["network"]
    earlier_task_closed_ago = None  # the first task on the host

    def deadline(self) -> float:
        return self.seconds * (self.cycles + self.extra_cycles) + 90

    def drive(self):
        self.sandbox.start_client()
        self.run.watch_task_start()
        self.abort_gamma()
        self.suspend_network()
        self.run.wait_task_end(self.deadline())

    def abort_gamma(self):
        """Gamma's result, which the task followed from its first cycle, is
        aborted by the volunteer: its finish group carries why it failed."""
        self.run.wait_cycle(2, timeout=self.seconds * 2 + 30)
        self.sandbox.boinccmd("--task", "http://gamma.e2e.test/", "gamma_1_0", "abort")
        self.run.aborted.append("gamma_1_0")

    def suspend_network(self):
        """Suspended before the last planned cycle, allowed again two extra
        cycles later."""
        self.run.wait_cycle(self.cycles - 1, timeout=self.seconds * self.cycles + 30)
        self.sandbox.boinccmd("--set_network_mode", "never")
        self.run.network_suspended_at = self.run.last_cycle()
        self.run.wait_cycle(self.cycles + self.extra_cycles, timeout=self.seconds * (self.extra_cycles + 2) + 30)
        self.sandbox.boinccmd("--set_network_mode", "always")
        self.run.network_allowed_at = self.run.last_cycle()


class TwoClients(Scenario):
    """Two clients in one network namespace, as on one machine, each with
    its own data directory: the first on 31416 runs Alpha and Beta; the
    second, started with --allow_multiple_clients and --gui_rpc_port 31417,
    runs Gamma and the task, whose work unit names no port. The task finds
    its client's port on the client's command line and observes it alone."""
    seconds = 3
    cycles = 5
    earlier_task_closed_ago = None
    first_port = 31416
    second_port = 31417
    second_port_on_command_line = True
    second_cc_options = ""
    port_option = ""  # the task's work unit: no -p
    expected_port = (31417, "ligne de commande du client")
    checks = [task_result_done, records_well_formed, port_found, own_client_observed, first_sight_records]

    def __init__(self, args):
        self.args = args
        self.first = Sandbox(os.path.join(args.work_dir, "first"), args.worker, rpc_port=self.first_port,
                             programs=args.programs)
        self.sandbox = Sandbox(os.path.join(args.work_dir, "second"), args.worker, rpc_port=self.second_port,
                               port_on_command_line=self.second_port_on_command_line,
                               client_args=["--allow_multiple_clients"], cc_options=self.second_cc_options,
                               programs=args.programs)
        self.run = Run(self.sandbox, self.seconds, self.cycles)
        self.run.expected_port = self.expected_port
        self.run.other_client_names = ["Alpha", "Beta", "alpha_", "beta_"]
        self.run.own_client_results = ["gamma_1_0"]

    def setup(self):
        now = int(time.time())
        projects = observed_projects(self.seconds * self.cycles)
        self.first.write(projects[:2], None, created=now)
        self.sandbox.write(projects[2:], task_project(self.args.package, self.seconds, self.cycles, self.port_option),
                           created=now)

    def drive(self):
        self.first.start_client()
        try:
            super().drive()
        finally:
            self.first.stop_client()


class CcConfigPort(TwoClients):
    """The second client's cc_config.xml names a port in <options>, where
    the first client listens (31418). BOINC 7.20 and 8.2 read no port
    there: the second client listens on its default, 31416, and so must
    the task."""
    first_port = 31418
    second_port = 31416
    second_port_on_command_line = False
    second_cc_options = "<gui_rpc_port>31418</gui_rpc_port>"
    expected_port = (31416, "defaut")


class OtherClient(TwoClients):
    """The task's work unit points it (-p 31416) at the first client: the
    task tells that the client there did not start it, records nothing of
    it, and ends at once."""
    port_option = "-p 31416 "
    expected_port = (31416, "")
    checks = [task_result_done, records_well_formed, other_client_refused]


class Deadline(Scenario):
    """The result's deadline is near and the client keeps its network
    suspended for good at the end of the run: the run is extended only
    while that leaves the upload margin, ends with its closing records, and
    the client takes the result to ready to report."""
    seconds = 3
    cycles = 3
    earlier_task_closed_ago = None
    # Past the margin, from the sandbox's creation: several extra cycles
    # even when the client is slow to start the task.
    time_to_spare = 40
    # The client's computation deadline is the report deadline less its
    # work buffer, never under 3 minutes (7.20's WF_EST_FETCH_TIME).
    client_buffer = 180
    checks = [task_result_done, records_well_formed, ended_before_deadline, time_fields, finish_groups]

    def setup(self):
        now = int(time.time())
        self.sandbox.write(observed_projects(self.seconds * self.cycles),
                           task_project(self.args.package, self.seconds, self.cycles,
                                        deadline_in=self.client_buffer + UPLOAD_MARGIN + self.time_to_spare),
                           created=now)

    def drive(self):
        self.sandbox.start_client()
        self.run.watch_task_start()
        self.run.wait_cycle(self.cycles - 1, timeout=self.seconds * self.cycles + 30)
        self.sandbox.boinccmd("--set_network_mode", "never")
        self.run.wait_task_end(self.time_to_spare + 60)
        self.sandbox.boinccmd("--set_network_mode", "always")


class Gpu(Scenario):
    """A client that reports a coprocessor, on a host whose vendor runtimes
    are the tests' substitutes (reached through the library path the client
    passes to its tasks): the task takes its own GPU inventory, whatever
    the client's version. No observed project: nothing here wants a
    processor, so the run may go beside another scenario."""
    seconds = 3
    cycles = 3
    earlier_task_closed_ago = None
    checks = [task_result_done, records_well_formed, coprocessor_reported, host_records, gpu_inventory]

    def __init__(self, args):
        if not args.gpu_runtimes:
            raise SystemExit("e2e: the gpu scenario needs --gpu-runtimes")
        self.args = args
        self.sandbox = Sandbox(args.work_dir, args.worker, programs=args.programs, cc_options=COPROC_OPTION,
                               client_env=runtime_environment(args.gpu_runtimes))
        self.run = Run(self.sandbox, self.seconds, self.cycles)

    def setup(self):
        self.sandbox.write([], task_project(self.args.package, self.seconds, self.cycles))

    def drive(self):
        self.sandbox.start_client()
        self.run.coproc_types = [c.findtext("type") for c in self.sandbox.rpc("<get_host_info/>").iter("coproc")]
        self.run.watch_task_start()
        self.run.wait_task_end(self.deadline())


class TestModeScenario(Scenario):
    """The task in test mode (-t DATA_DIR), started by the runner beside the
    client, which runs only the observed projects."""

    def __init__(self, args, program: str, folder: str, prefix, path=lambda p: p):
        self.args = args
        self.sandbox = Sandbox(args.work_dir, args.worker, programs=args.programs)
        self.run = TestModeTask(self.sandbox, self.seconds, self.cycles, program, folder, prefix=prefix, path=path)

    def setup(self):
        self.sandbox.write(observed_projects(self.seconds * self.cycles), None)

    def drive(self):
        self.sandbox.start_client()
        self.run.start_task()
        self.run.wait_task_end(self.deadline())


class Observer(TestModeScenario):
    """A release for another processor, run through an emulator, observing
    the real client over 127.0.0.1."""
    checks = [task_ended_well] + CHECKS["observer"]

    def __init__(self, args):
        super().__init__(args, os.path.join(args.package, main_program(args.package)), "observer",
                         shlex.split(args.emulator))


SCENARIOS = {"basic": Basic, "restart": Restart, "network": Network, "observer": Observer,
             "two_clients": TwoClients, "cc_config_port": CcConfigPort, "other_client": OtherClient,
             "deadline": Deadline, "gpu": Gpu}


class WineScenario(TestModeScenario):
    """The Windows program under wine, observing the client."""
    checks = [task_ended_well, records_well_formed, file_modes, header_blocks, one_process_cycles, time_fields,
              finish_groups]

    def __init__(self, args):
        super().__init__(args, args.wine, "wine_task", [WINE], windows_path)


class WineBasic(WineScenario):
    pass


class WineRestart(WineScenario, Restart):
    """Killed after its third checkpoint and started again at once."""
    checks = [task_ended_well, records_well_formed, header_blocks, resumed_cycles, time_fields, finish_groups]

    def drive(self):
        self.sandbox.start_client()
        self.run.start_task()
        self.run.wait_checkpoint(min_cycles=3, timeout=self.seconds * 6 + 30)
        self.run.kill_task()
        self.run.note_stop()
        self.run.start_task()
        self.run.wait_task_end(self.deadline())


class WineNetwork(WineScenario, Network):
    checks = [task_ended_well, records_well_formed, header_blocks, network_extension, time_fields, finish_groups]

    def drive(self):
        self.sandbox.start_client()
        self.run.start_task()
        self.suspend_network()
        self.run.wait_task_end(self.deadline())


WINE_SCENARIOS = {"basic": WineBasic, "restart": WineRestart, "network": WineNetwork}


def client_status(args) -> Optional[int]:
    """None when the client named by --client is there (and of the version
    asked for), else the run's exit status: skipped on a developer's
    machine, failed where every client must be tested."""
    missing = args.programs.missing()
    if missing:
        required = args.client_required or os.environ.get("TASKSCOPE_E2E_REQUIRE_CLIENTS") == "1"
        print("e2e: no BOINC client %s (build it with scripts/build-boinc-client.sh); %s"
              % (" ".join(missing), "failed: this run requires it" if required else "skipped"))
        return 1 if required else netns.SKIP
    version = args.programs.version()
    print("e2e: client %s" % version)
    if args.client_version and version.split(" ")[0] != args.client_version:
        print("e2e: the client reports %r, not version %s" % (version, args.client_version))
        return 1
    return None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--package", help="the release package directory")
    target.add_argument("--wine", help="the Windows program, run under wine in test mode")
    parser.add_argument("--worker", required=True, help="the e2e worker application")
    parser.add_argument("--record-check", required=True, help="the record checker")
    parser.add_argument("--work-dir", required=True, help="throw-away directory for the data directory and logs")
    parser.add_argument("--emulator", default="", help="command that runs the package's program (observer only)")
    parser.add_argument("--client", default="", help="directory of the boinc and boinccmd to run (default: PATH)")
    parser.add_argument("--client-version", default="", help="the version the client must report")
    parser.add_argument("--client-required", action="store_true",
                        help="fail, not skip, when --client holds no client")
    parser.add_argument("--gpu-runtimes", default="", help="directory of the substitute vendor runtimes (gpu)")
    args = parser.parse_args()
    for name in ("package", "wine", "worker", "record_check", "work_dir", "client", "gpu_runtimes"):
        if getattr(args, name):  # the task and the client change directory
            setattr(args, name, os.path.abspath(getattr(args, name)))
    args.programs = ClientPrograms(args.client)
    for tool in ("unshare", "mount") + (() if args.client else ("boinc", "boinccmd")) + ((WINE,) if args.wine else ()):
        if shutil.which(tool) is None:
            print("e2e: %s not found (install boinc-client and util-linux)" % tool)
            return 1
    netns.enter(HOSTS)
    status = client_status(args)
    if status is not None:
        return status
    if os.path.exists(args.work_dir):
        shutil.rmtree(args.work_dir)
    os.makedirs(args.work_dir)
    scenario = (WINE_SCENARIOS if args.wine else SCENARIOS)[args.scenario](args)
    try:
        return scenario.execute()
    except (TimeoutError, RuntimeError, subprocess.SubprocessError, OSError):
        traceback.print_exc()
        print("---- client log (last 60 lines) ----")
        try:
            print("\n".join(scenario.sandbox.client_log().splitlines()[-60:]))
        except OSError:
            pass
        return 1


if __name__ == "__main__":
    sys.exit(main())
