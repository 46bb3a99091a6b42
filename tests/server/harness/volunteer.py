"""A volunteer's host: Debian's BOINC client in a network namespace of its
own, so that every client has its own 127.0.0.1 and GUI RPC port 31416, as
on separate machines. The namespace's port 80 is relayed to the project's
web server in the harness's namespace; the client attaches to the project
through its web calls like any volunteer's.
"""

import ctypes
import os
import re
import secrets
import signal
import socket
import subprocess
import threading
from contextlib import contextmanager
from typing import List, Optional

import netns
from sandbox import GLOBAL_PREFS, RPC_PASSWORD, Sandbox, _alive, project_dir_name, wait_for
from services import stop_pid

CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd: int):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns")


class HostNetwork:
    """A network namespace held by a sleeping process the harness started;
    its loopback is up and its 127.0.0.1:80 leads to the harness's."""

    def __init__(self, web_port: int = 80):
        self.web_port = web_port
        self.holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "infinity"], stdin=subprocess.DEVNULL)
        own = os.readlink("/proc/self/ns/net")
        self.path = "/proc/%d/ns/net" % self.holder.pid
        try:
            wait_for(lambda: os.readlink(self.path) != own, 10, "the client's network namespace")
            with self.entered():
                netns.loopback_up()
                self.listener = socket.create_server(("127.0.0.1", web_port))
        except (OSError, TimeoutError):
            stop_pid(self.holder.pid, timeout=5)
            raise
        self._relay = threading.Thread(target=self._accept, daemon=True)
        self._relay.start()

    @contextmanager
    def entered(self):
        """This thread in the host's namespace: sockets made meanwhile stay
        there."""
        own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        target = os.open(self.path, os.O_RDONLY)
        try:
            _setns(target)
            try:
                yield
            finally:
                _setns(own)
        finally:
            os.close(own)
            os.close(target)

    def _accept(self):
        while True:
            try:
                inside, _ = self.listener.accept()
            except OSError:
                return
            try:
                outside = socket.create_connection(("127.0.0.1", self.web_port), timeout=30)
            except OSError:
                inside.close()
                continue
            for a, b in ((inside, outside), (outside, inside)):
                threading.Thread(target=_pump, args=(a, b), daemon=True).start()

    def close(self):
        self.listener.close()
        stop_pid(self.holder.pid, timeout=5)
        self.holder.wait(5)


def _pump(source: socket.socket, sink: socket.socket):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Volunteer(Sandbox):
    """One host: an empty data directory, the client started in the host's
    namespace, an account made through the project's create_account call."""

    def __init__(self, root: str, name: str):
        super().__init__(root, worker_binary="")
        self.name = name
        self.network = HostNetwork()
        self.launcher = ["nsenter", "--net=" + self.network.path]
        self.authenticator: Optional[str] = None
        self.project_url: Optional[str] = None

    def prepare(self):
        os.makedirs(self.data_dir)
        self._put("global_prefs_override.xml", GLOBAL_PREFS)
        self._put("cc_config.xml", CC_CONFIG)
        self._put("gui_rpc_auth.cfg", RPC_PASSWORD + "\n")
        self._put("remote_hosts.cfg", "")

    def connect(self, port: int, timeout: float) -> socket.socket:
        with self.network.entered():
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(timeout)
        try:
            s.connect(("127.0.0.1", port))
        except OSError:
            s.close()
            raise
        return s

    def create_account(self, url: str, email: str, password: str) -> str:
        """The project's create_account web call, made by the client."""
        done = self.boinccmd("--create_account", url, email, password, self.name, timeout=120)
        found = re.search(r"account key: (\S+)", done.stdout)
        if not found:
            raise RuntimeError("create_account gave no authenticator: %s" % done.stdout)
        return found.group(1)

    def attach(self, url: str, email: str):
        self.authenticator = self.create_account(url, email, secrets.token_hex(12))
        self.project_url = url
        self.boinccmd("--project_attach", url, self.authenticator)

    def holds(self, wu_names: List[str]) -> bool:
        """Whether the client lists a result of every one of these work units
        (the server marks them sent before its reply reaches the client)."""
        listed = set(re.findall(r"WU name: (\S+)", self.boinccmd("--get_tasks").stdout))
        return all(name in listed for name in wu_names)

    def project_dir(self) -> str:
        return os.path.join(self.data_dir, "projects", project_dir_name(self.project_url))

    def kill_client(self) -> List[int]:
        """The client ends at once, as in a crash; its tasks are left
        running. Returns the tasks' pids."""
        tasks = self.task_pids()
        os.kill(self.client.pid, signal.SIGKILL)
        self.client.wait(10)
        self.client = None
        self._log.close()
        return [pid for pid in tasks if _alive(pid)]

    def close(self):
        self.stop_client()
        self._end_left_over_tasks()
        self.network.close()


CC_CONFIG = """<cc_config>
  <log_flags>
    <task_debug>1</task_debug>
    <file_xfer_debug>1</file_xfer_debug>
    <sched_op_debug>1</sched_op_debug>
  </log_flags>
  <options>
    <report_results_immediately>1</report_results_immediately>
  </options>
</cc_config>
"""
