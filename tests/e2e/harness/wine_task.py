"""The Windows task run by the harness under wine, in test mode, beside the
real client: `wine64 taskscope.exe -t <data dir> -p 31416 -c S -n N` in a
working directory of its own, where it keeps its output file, checkpoint,
cache file and stderr.txt. WineRun gathers what Run gathers for the checks
that apply to a task the client does not run (its records, its final
state, the client's final state).

The task works in a folder of its own among the client's slots, as a task
the client started would: it measures the other tasks' slots beside its
own. The folder is made once the client runs (a client starting up clears
the slots it does not use)."""

import os
import signal
import subprocess
import time
import xml.etree.ElementTree as ET
from typing import List, Optional

from checks import Run
from records import Output
from sandbox import Sandbox, wait_for

WINE = "/usr/lib/wine/wine64"


def windows_path(path: str) -> str:
    """The build machine's files are drive Z: under wine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineRun(Run):
    def __init__(self, sandbox: Sandbox, seconds: int, cycles: int, program: str):
        super().__init__(sandbox, seconds, cycles)
        self.program = program
        self.work = os.path.join(sandbox.data_dir, "slots", "wine_task")
        self.process: Optional[subprocess.Popen] = None
        self.starts = 0
        # Test mode's fixed host identity.
        self.init_data = ET.fromstring("<app_init_data><hostid>1</hostid>"
                                       "<host_info><p_model>cpu</p_model></host_info></app_init_data>")

    def output_path(self) -> str:
        return os.path.join(self.work, "out")

    def start_task(self):
        assert self.process is None
        os.makedirs(self.work, exist_ok=True)
        self.starts += 1
        with open(os.path.join(self.sandbox.root, "wine_%d.log" % self.starts), "w") as log:
            self.process = subprocess.Popen(
                [WINE, windows_path(self.program), "-t", windows_path(self.sandbox.data_dir), "-p",
                 str(self.sandbox.rpc_port), "-c", str(self.seconds), "-n", str(self.cycles)],
                cwd=self.work, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def kill_task(self):
        """Ends the task at once, as a power cut or the client would."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(30)
        self.process = None

    def read_slot_checkpoint(self) -> Optional[List[int]]:
        try:
            with open(os.path.join(self.work, "checkpoint")) as f:
                values = [int(word) for word in f.read().split()]
        except (OSError, ValueError):
            return None
        if len(values) != 3:
            return None
        if not self.slot_checkpoints or self.slot_checkpoints[-1] != values:
            self.slot_checkpoints.append(values)
        return values

    def wait_task_end(self, timeout: float):
        end = time.monotonic() + timeout
        while self.process.poll() is None:
            self.poll()
            if time.monotonic() > end:
                self.kill_task()
                raise TimeoutError("waited %gs for the task to end" % timeout)
            time.sleep(0.5)
        self.exit_status = self.process.returncode
        self.process = None

    def collect(self, record_check: str):
        self.final_state = self.sandbox.client_state()
        self._note_expected_outputs()
        with open(self.output_path(), "rb") as f:
            raw = f.read()
        self.output = Output(raw.decode("utf-8", "replace"), "cpu")
        self.binary_output = b"\r" not in raw
        # Diagnostics are text (CRLF on Windows); their readers ignore the CR.
        with open(os.path.join(self.work, "stderr.txt"), encoding="utf-8", errors="replace") as f:
            self.stderr = f.read()
        self._check_records(record_check)


def task_ended_well(run: WineRun) -> List[str]:
    """The task ran to its end and left with status 0 (boinc_finish(0))."""
    status = getattr(run, "exit_status", None)
    return [] if status == 0 else ["the task's exit status %s" % status]


def file_modes(run: WineRun) -> List[str]:
    """The output file is binary (no CR); the checkpoint is text (CRLF)."""
    problems = [] if run.binary_output else ["CR in the output file"]
    with open(os.path.join(run.work, "checkpoint"), "rb") as f:
        checkpoint = f.read()
    if checkpoint.count(b"\r\n") != 3:
        problems.append("checkpoint %r, expected three CRLF lines" % checkpoint)
    with open(os.path.join(run.work, "cache"), "rb") as f:
        if b"\r" in f.read():
            problems.append("CR in the cache file")
    return problems
