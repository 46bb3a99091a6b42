"""What an end-to-end run gathers, and the checks on it.

Run follows the task under the real client (its process, its slot, its
output file) and, once the client is stopped, collects the client's final
state and the task's records. Each check compares the records with what the
client knows and returns the problems it found.
"""

import os
import subprocess
import time
import xml.etree.ElementTree as ET
from typing import Callable, Dict, List, Optional

from records import Output
from sandbox import Sandbox, wait_for


class Run:
    def __init__(self, sandbox: Sandbox, seconds: int, cycles: int):
        self.sandbox = sandbox
        self.seconds = seconds
        self.cycles = cycles
        self.task_exe: Optional[str] = None
        self.task_maps: List[str] = []
        self.init_data: Optional[ET.Element] = None
        self.slot_checkpoints: List[List[int]] = []   # checkpoints seen in the slot
        self.stopped_checkpoint: Optional[List[int]] = None
        self.network_suspended_at: Optional[int] = None
        self.network_allowed_at: Optional[int] = None
        self.final_state: Optional[ET.Element] = None
        self.output: Optional[Output] = None
        self.stderr = ""
        self.record_check_rc: Optional[int] = None
        self.record_check_text = ""

    # ---- while the client runs -----------------------------------------

    @property
    def task(self):
        return self.sandbox.task

    def output_path(self) -> str:
        return self.sandbox.project_path(self.task, self.task.result_name + "_0")

    def program_path(self) -> str:
        app_info = ET.parse(os.path.join(self.task.package_dir, "app_info.xml")).getroot()
        for ref in app_info.iter("file_ref"):
            if ref.find("main_program") is not None:
                return self.sandbox.project_path(self.task, ref.findtext("file_name"))
        raise RuntimeError("app_info.xml names no main program")

    def _task_process(self) -> Optional[int]:
        program = os.path.realpath(self.program_path())
        for pid in self.sandbox.task_pids():
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == program:
                    return pid
            except OSError:
                continue
        return None

    def watch_task_start(self, timeout: float = 30):
        """Waits for the client to start the task, and notes what it runs:
        the executable, the libraries it mapped, its init data."""
        pid = wait_for(self._task_process, timeout, "the client to start the task")
        self.task_exe = os.path.realpath("/proc/%d/exe" % pid)
        time.sleep(0.5)
        with open("/proc/%d/maps" % pid) as f:
            self.task_maps = sorted({line.split()[-1] for line in f if line.rstrip().endswith(".so") or ".so." in line})
        slot = wait_for(self.sandbox.task_slot, timeout, "the task's slot in the client state")
        init_data = os.path.join(slot, "init_data.xml")
        wait_for(lambda: os.path.exists(init_data), timeout, "init_data.xml in the slot")
        self.init_data = ET.parse(init_data).getroot()

    def read_slot_checkpoint(self) -> Optional[List[int]]:
        slot = self.sandbox.task_slot()
        if slot is None:
            return None
        try:
            with open(os.path.join(slot, "checkpoint")) as f:
                values = [int(line) for line in f.read().split()]
        except (OSError, ValueError):
            return None
        if len(values) == 3:
            if not self.slot_checkpoints or self.slot_checkpoints[-1] != values:
                self.slot_checkpoints.append(values)
            return values
        return None

    def wait_checkpoint(self, min_cycles: int, timeout: float):
        wait_for(lambda: (self.read_slot_checkpoint() or [0])[0] >= min_cycles, timeout,
                 "a checkpoint of cycle %d in the task's slot" % min_cycles)

    def note_stop(self):
        """After the client stopped: the checkpoint the restarted task will resume from."""
        self.stopped_checkpoint = self.read_slot_checkpoint()

    def last_cycle(self) -> int:
        try:
            with open(self.output_path(), encoding="utf-8", errors="replace") as f:
                cycles = Output(f.read()).cycles
        except OSError:
            return 0
        return cycles[-1] if cycles else 0

    def wait_cycle(self, cycle: int, timeout: float):
        wait_for(lambda: self.last_cycle() >= cycle, timeout, "cycle %d in the task's output" % cycle, interval=0.5)

    def _task_ended(self) -> bool:
        self.read_slot_checkpoint()
        r = self.sandbox.result(self.task.result_name)
        return r is not None and (r.find("ready_to_report") is not None or int(r.findtext("state", "0")) >= 3)

    def wait_task_end(self, timeout: float):
        wait_for(self._task_ended, timeout, "the task's result to be ready to report", interval=0.5)

    # ---- after the client stopped --------------------------------------

    def collect(self, record_check: str):
        self.final_state = self.sandbox.client_state()
        with open(self.output_path(), "rb") as f:
            text = f.read().decode("utf-8", "replace")
        p_model = self.init_data.findtext("host_info/p_model") if self.init_data is not None else None
        self.output = Output(text, p_model)
        for r in self.final_state.iter("result"):
            if r.findtext("name") == self.task.result_name:
                self.stderr = r.findtext("stderr_out") or ""
        done = subprocess.run([record_check, self.output_path()], capture_output=True, text=True, timeout=60)
        self.record_check_rc, self.record_check_text = done.returncode, done.stdout + done.stderr

    def state_results(self) -> List[tuple]:
        """(project name, result element) of every result the client holds;
        the state file lists each project's results after the project."""
        found, project = [], None
        for child in self.final_state:
            if child.tag == "project":
                project = child.findtext("project_name")
            elif child.tag == "result":
                found.append((project, child))
        return found

    def state_result(self, name: str) -> Optional[ET.Element]:
        for r in self.final_state.iter("result"):
            if r.findtext("name") == name:
                return r
        return None

    def report(self, checks: List[Callable[["Run"], List[str]]]) -> int:
        print(self.record_check_text.rstrip())
        failed = 0
        for check in checks:
            try:
                problems = check(self)
            except Exception as e:  # a check that breaks is a failed check
                problems = ["%s: %r" % (type(e).__name__, e)]
            print("%s %s" % ("FAIL" if problems else "ok  ", check.__name__))
            for p in problems:
                print("     - %s" % p)
            failed += bool(problems)
        if failed:
            print("---- output file ----")
            print(self.output.text[-6000:] if self.output else "(none)")
            print("---- task stderr ----")
            print(self.stderr[-3000:])
        print("%d passed, %d failed" % (len(checks) - failed, failed))
        return 1 if failed else 0


# ---- checks -------------------------------------------------------------

def packaged_files_run(run: Run) -> List[str]:
    """The client runs the release package's program from the project
    directory, and the program maps the BOINC libraries shipped beside it."""
    problems = []
    project_dir = os.path.realpath(run.sandbox.project_path(run.task))
    if run.task_exe != os.path.realpath(run.program_path()):
        problems.append("task executable %s is not the packaged program" % run.task_exe)
    shipped = [n for n in os.listdir(run.task.package_dir) if ".so" in n]
    for lib in shipped:
        mapped = [m for m in run.task_maps if os.path.basename(m) == lib]
        if not mapped or any(os.path.dirname(os.path.realpath(m)) != project_dir for m in mapped):
            problems.append("%s mapped from %s, not from the project directory" % (lib, mapped or "nowhere"))
    if any("pugixml" in m for m in run.task_maps):
        problems.append("pugixml is mapped as a shared library")
    return problems


def task_result_done(run: Run) -> List[str]:
    """The task ended through boinc_finish(0): the client took its result to
    state 5 with exit status 0."""
    r = run.state_result(run.task.result_name)
    if r is None:
        return ["the client no longer holds the task's result"]
    problems = []
    if r.findtext("state") != "5":
        problems.append("task result state %s, not 5" % r.findtext("state"))
    if r.findtext("exit_status") != "0":
        problems.append("task exit status %s" % r.findtext("exit_status"))
    return problems


def records_well_formed(run: Run) -> List[str]:
    """Every line of the output file is a record kind (the record checker)."""
    return [] if run.record_check_rc == 0 else ["record_check exit status %s" % run.record_check_rc]


def header_blocks(run: Run) -> List[str]:
    """Every process of the task writes its header block first: the clock,
    the planned length and the credit per cycle."""
    problems = []
    expected = ["Longueur_wu;%d" % (run.seconds * run.cycles), "Credit_cycle;7.000000;%d" % run.cycles]
    for n, block in enumerate(run.output.blocks, 1):
        if not block.method_line:
            problems.append("records before the first header")
        elif int(block.method_line.rsplit(";", 1)[1]) < 0:
            problems.append("negative clock in %r" % block.method_line)
        if block.header != expected:
            problems.append("process %d header %r, expected %r" % (n, block.header, expected))
    return problems


def _consecutive(numbers: List[int]) -> bool:
    return all(b == a + 1 for a, b in zip(numbers, numbers[1:]))


def one_process_cycles(run: Run) -> List[str]:
    """One process ran the whole task: cycles 1 to at least the planned count."""
    blocks = run.output.blocks
    if len(blocks) != 1:
        return ["%d header blocks, expected 1" % len(blocks)]
    c = blocks[0].cycles
    if not c or c[0] != 1 or not _consecutive(c) or c[-1] < run.cycles:
        return ["cycle numbers %s" % c]
    return []


CHECKS: Dict[str, List[Callable[[Run], List[str]]]] = {
    "basic": [packaged_files_run, task_result_done, records_well_formed, header_blocks, one_process_cycles],
    "restart": [],
    "network": [],
}
