"""The task started by the harness in test mode (-t DATA_DIR) beside the
real client, rather than by the client: a release for another processor
through an emulator (qemu-user), or the Windows program under wine, each a
command prefix and a way to name the build machine's paths to the program.

The task works in a folder of its own among the client's slots, as a task
the client started would: it measures the other tasks' slots beside its
own. The folder is made once the client runs (a client starting up clears
the slots it does not use). There the task keeps its output file,
checkpoint, cache file and stderr.txt. TestModeTask gathers what Run
gathers for the checks that apply to a task the client does not run.
"""

import os
import signal
import subprocess
import time
from typing import Callable, List, Optional, Sequence

from checks import Run
from sandbox import Sandbox

WINE = "/usr/lib/wine/wine64"


def windows_path(path: str) -> str:
    """The build machine's files are drive Z: under wine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class TestModeTask(Run):
    def __init__(self, sandbox: Sandbox, seconds: int, cycles: int, program: str, folder: str,
                 prefix: Sequence[str] = (), path: Callable[[str], str] = lambda p: p):
        super().__init__(sandbox, seconds, cycles, test_dir=os.path.join(sandbox.data_dir, "slots", folder))
        self.program = program
        self.prefix = list(prefix)
        self.path = path
        self.process: Optional[subprocess.Popen] = None
        self.starts = 0
        self.exit_status: Optional[int] = None
        self.binary_output = False

    def start_task(self):
        assert self.process is None
        os.makedirs(self.test_dir, exist_ok=True)
        self.starts += 1
        command = self.prefix + [self.path(self.program), "-t", self.path(self.sandbox.data_dir),
                                 "-p", str(self.sandbox.rpc_port), "-c", str(self.seconds), "-n", str(self.cycles)]
        with open(os.path.join(self.sandbox.root, "task_%d.log" % self.starts), "w") as log:
            self.process = subprocess.Popen(command, cwd=self.test_dir, stdout=log, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL)
        self.sandbox.started_pids.append(self.process.pid)  # stopped by id with the client, should it outlive us

    def kill_task(self):
        """Ends the task at once, as a power cut or the client would."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(30)
        self.process = None

    def wait_task_end(self, timeout: float):
        end = time.monotonic() + timeout
        while self.process.poll() is None:
            self.poll()
            if time.monotonic() > end:
                self.kill_task()
                raise TimeoutError("waited %gs for the task to end" % timeout)
            time.sleep(0.5)
        self.task_ended_at = time.time()
        self.exit_status = self.process.returncode
        self.process = None

    def collect(self, record_check: str):
        super().collect(record_check)
        with open(self.output_path(), "rb") as f:
            self.binary_output = b"\r" not in f.read()
        # Diagnostics are text (CRLF on Windows); their readers ignore the CR.
        with open(os.path.join(self.test_dir, "stderr.txt"), encoding="utf-8", errors="replace") as f:
            self.stderr = f.read()


def task_ended_well(run: TestModeTask) -> List[str]:
    """The task ran to its end and left with status 0 (boinc_finish(0))."""
    return [] if run.exit_status == 0 else ["the task's exit status %s" % run.exit_status]


def file_modes(run: TestModeTask) -> List[str]:
    """The output file is binary (no CR); the checkpoint is text (CRLF)."""
    problems = [] if run.binary_output else ["CR in the output file"]
    with open(os.path.join(run.test_dir, "checkpoint"), "rb") as f:
        checkpoint = f.read()
    if checkpoint.count(b"\r\n") != 3:
        problems.append("checkpoint %r, expected three CRLF lines" % checkpoint)
    with open(os.path.join(run.test_dir, "cache"), "rb") as f:
        if b"\r" in f.read():
            problems.append("CR in the cache file")
    return problems
