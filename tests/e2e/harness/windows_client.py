"""BOINC's Windows client (boinc.exe, cross-built by
scripts/build-boinc-windows-client.sh) under wine, in a wine prefix of the
run's own, in place of ClientPrograms.

Debian's Linux boinccmd talks to it on 127.0.0.1. Under wine a task is not
a child of the client's process and /proc/PID/exe is wine's loader: the
client's tasks are the prefix's processes that map a program from the
data directory, and what a process runs is the .exe it maps. close() ends
the prefix's own wine processes (wineserver -k with that WINEPREFIX) and
nothing else.
"""

import os
import subprocess
from typing import Dict, List

from sandbox import wait_for
from test_mode_task import WINE, windows_path

WINESERVER = "/usr/lib/wine/wineserver64"


class WindowsClientPrograms:
    platform = "windows_x86_64"
    program_suffix = ".exe"

    def __init__(self, directory: str, prefix: str):
        self.directory = directory
        self.prefix = prefix
        self.booted = False

    def program(self, name: str) -> str:
        return os.path.join(self.directory, name + ".exe") if name == "boinc" else name

    def missing(self) -> List[str]:
        return [p for p in (self.program("boinc"), WINE, WINESERVER) if not os.path.exists(p)]

    def client_environment(self) -> Dict[str, str]:
        # No display (the client's window-less monitor complains, harmless),
        # no Mono or Gecko prompts.
        return {"WINEPREFIX": self.prefix, "WINEARCH": "win64", "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree=;mshtml=", "DISPLAY": "", "WAYLAND_DISPLAY": ""}

    def _run(self, command: List[str], timeout: float) -> subprocess.CompletedProcess:
        # wine's services outlive the command: none may hold our pipes, so
        # the output goes through a file.
        os.makedirs(self.prefix, exist_ok=True)
        log = os.path.join(os.path.dirname(self.prefix), "wine-%s.log" % os.path.basename(command[-1]).strip("-"))
        with open(log, "w") as out:
            done = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                  env=dict(os.environ, **self.client_environment()), timeout=timeout)
        with open(log, errors="replace") as f:
            return subprocess.CompletedProcess(command, done.returncode, f.read().replace("\r", ""), "")

    def boot(self):
        if not self.booted:
            done = self._run([WINE, "wineboot", "--init"], 120)
            if done.returncode != 0:
                raise RuntimeError("wineboot --init failed: %s" % done.stdout[-2000:])
            self.booted = True

    def version(self) -> str:
        self.boot()
        lines = [line for line in self._run([WINE, self.program("boinc"), "--version"], 60).stdout.splitlines()
                 if line.strip()]
        return lines[-1].strip() if lines else ""

    def client_command(self, data_dir: str) -> List[str]:
        self.boot()
        return [WINE, self.program("boinc"), "--dir", windows_path(data_dir)]

    def boinccmd(self) -> str:
        return "boinccmd"

    def _prefix_pids(self) -> List[int]:
        mark = ("WINEPREFIX=%s" % self.prefix).encode()
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/environ" % entry, "rb") as f:
                        if mark in f.read().split(b"\0"):
                            pids.append(int(entry))
                except OSError:
                    continue
        return pids

    def task_pids(self, client_pid: int, data_dir: str) -> List[int]:
        data_dir = os.path.join(os.path.realpath(data_dir), "")
        return [pid for pid in self._prefix_pids() if pid != client_pid
                and any(m.startswith(data_dir) for m in self._modules(pid))]

    def _modules(self, pid: int) -> List[str]:
        try:
            with open("/proc/%d/maps" % pid) as f:
                paths = {line.split(None, 5)[-1].strip() for line in f if "/" in line}
        except OSError:
            return []
        return sorted(os.path.realpath(p) for p in paths if p.lower().endswith((".exe", ".dll")))

    def process_program(self, pid: int) -> str:
        programs = [m for m in self._modules(pid) if m.lower().endswith(".exe")]
        # wine maps its own start.exe or the like beside the program run.
        own = [m for m in programs if not m.startswith("/usr/")]
        return (own or programs or [""])[0]

    def mapped_libraries(self, pid: int) -> List[str]:
        return [m for m in self._modules(pid) if m.lower().endswith(".dll")]

    def close(self) -> List[int]:
        """Ends this prefix's wine processes and waits for them; the ids of
        any still there after that."""
        if not self.booted:
            return []
        env = dict(os.environ, **self.client_environment())
        for option in ("-k", "-w"):
            subprocess.run([WINESERVER, option], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=60)
        try:
            wait_for(lambda: not self._prefix_pids(), 10, "the prefix's wine processes to end")
        except TimeoutError:
            pass
        return self._prefix_pids()
