"""A throw-away BOINC data directory run by a real client, offline.

The sandbox writes a client_state.xml for a few observed projects (whose
application is the e2e worker) and one non-CPU-intensive project whose
application is the packaged task, starts `boinc` on it (Debian's, or another
build named by ClientPrograms), and stops only the processes it started, by
their ids, with bounded waits. It expects to run inside a private network
namespace (see netns.py).
"""

import os
import shutil
import signal
import socket
import subprocess
import time
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Sequence
from xml.sax.saxutils import escape

PLATFORM = "x86_64-pc-linux-gnu"
RPC_PASSWORD = "e2e"


def project_dir_name(master_url: str) -> str:
    """The client's directory name for a master URL (lib/url.cpp's rule)."""
    rest = master_url.split("://", 1)[-1]
    out = "".join(c if c.isalnum() or c in ".-_" else "_" for c in rest)
    return out.rstrip("_")


@dataclass
class Workunit:
    name: str
    seconds: float
    megabytes: int = 16
    output_kib: int = 8
    input_bytes: int = 4096
    received_ago: int = 60      # received this many seconds before the sandbox was written
    deadline_in: int = 86400 * 7
    upload_url: str = ""        # none: the client takes the result to state 5 as its task ends

    @property
    def result_name(self) -> str:
        return self.name + "_0"


@dataclass
class ObservedProject:
    host: str                   # made-up host name, mapped to 127.0.0.1
    name: str
    hostid: int
    app_name: str
    user_friendly_name: str
    version_num: int = 100
    avg_ncpus: float = 1.0
    plan_class: str = ""
    workunits: List[Workunit] = field(default_factory=list)

    @property
    def url(self) -> str:
        return "http://%s/" % self.host

    @property
    def dir_name(self) -> str:
        return project_dir_name(self.url)

    def program(self, platform: str = PLATFORM, suffix: str = "") -> str:
        return "%s_%d.%02d_%s%s" % (self.app_name, self.version_num // 100, self.version_num % 100, platform, suffix)


@dataclass
class TaskProject:
    host: str
    name: str
    hostid: int
    package_dir: str            # the release package (NAME_VERSION_PLATFORM)
    command_line: str           # "-p PORT -c SECONDS -n CYCLES"
    result_name: str = "taskscope_wu_1_0"
    deadline_in: int = 86400 * 7        # the result's report deadline, from the sandbox's creation

    @property
    def url(self) -> str:
        return "http://%s/" % self.host

    @property
    def dir_name(self) -> str:
        return project_dir_name(self.url)

    @property
    def wu_name(self) -> str:
        return self.result_name.rsplit("_", 1)[0]


def main_program(package_dir: str) -> str:
    """The file name of a release package's main program, from its app_info.xml."""
    app_info = ET.parse(os.path.join(package_dir, "app_info.xml")).getroot()
    for ref in app_info.iter("file_ref"):
        if ref.find("main_program") is not None:
            return ref.findtext("file_name")
    raise RuntimeError("app_info.xml names no main program")


@dataclass(frozen=True)
class ClientPrograms:
    """The client under test: `boinc` and `boinccmd` in `directory`, or
    the system's (Debian's boinc-client) on PATH when it is empty."""
    directory: str = ""

    def program(self, name: str) -> str:
        return os.path.join(self.directory, name) if self.directory else name

    def missing(self) -> List[str]:
        return [self.program(n) for n in ("boinc", "boinccmd") if shutil.which(self.program(n)) is None]

    def version(self) -> str:
        """`boinc --version`: "8.2.15 x86_64-pc-linux-gnu"."""
        done = subprocess.run([self.program("boinc"), "--version"], capture_output=True, text=True, timeout=30)
        return done.stdout.strip()

    # What the sandbox asks of the client's platform (the Windows client
    # under wine answers otherwise: windows_client.py).
    platform = PLATFORM
    program_suffix = ""

    def client_command(self, data_dir: str) -> List[str]:
        return [self.program("boinc"), "--dir", data_dir]

    def client_environment(self) -> Dict[str, str]:
        return {}

    def boinccmd(self) -> str:
        return self.program("boinccmd")

    def task_pids(self, client_pid: int, data_dir: str) -> List[int]:
        """The client's tasks: its children."""
        children = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            ppid = int(stat.rsplit(")", 1)[1].split()[1])
            if ppid == client_pid:
                children.append(int(entry))
        return children

    def process_program(self, pid: int) -> str:
        """The program a process runs."""
        return os.path.realpath("/proc/%d/exe" % pid)

    def mapped_libraries(self, pid: int) -> List[str]:
        with open("/proc/%d/maps" % pid) as f:
            return sorted({line.split()[-1] for line in f if ".so" in line})

    def close(self) -> List[int]:
        """Ends what the client's platform left running; the ids of what remains."""
        return []


def _text(tag: str, value) -> str:
    return "<%s>%s</%s>" % (tag, escape(str(value)), tag)


class Sandbox:
    def __init__(self, root: str, worker_binary: str, rpc_port: int = 31416, port_on_command_line: bool = True,
                 client_args: Sequence[str] = (), cc_options: str = "", programs: ClientPrograms = ClientPrograms(),
                 client_env: Optional[Dict[str, str]] = None):
        """rpc_port: the port the client listens on; given on its command
        line unless port_on_command_line is false (the client then takes its
        default, 31416). client_args: more options for the client;
        cc_options: elements for cc_config.xml's <options>; programs: the
        client under test; client_env: variables added to the client's
        environment (which it passes to its tasks)."""
        self.root = root
        self.programs = programs
        self.client_env = dict(client_env or {})
        self.data_dir = os.path.join(root, "boinc")
        self.worker_binary = worker_binary
        self.rpc_port = rpc_port
        self.port_on_command_line = port_on_command_line
        self.client_args = list(client_args)
        self.cc_options = cc_options
        self.observed: List[ObservedProject] = []
        self.task: Optional[TaskProject] = None
        self.client: Optional[subprocess.Popen] = None
        self.client_starts = 0
        self.started_pids: List[int] = []   # the client and every task it started
        self.launcher: List[str] = []       # prefix of the client's and boinccmd's command lines
        self.platform = programs.platform
        self._log = None

    # ---- data directory ------------------------------------------------

    def project_path(self, project, *names) -> str:
        return os.path.join(self.data_dir, "projects", project.dir_name, *names)

    def write(self, observed: List[ObservedProject], task: Optional[TaskProject], created: Optional[int] = None):
        """The data directory; without a task project the task is run by
        the harness itself (in test mode), not by the client."""
        self.observed, self.task = observed, task
        if os.path.exists(self.data_dir):
            shutil.rmtree(self.data_dir)
        os.makedirs(os.path.join(self.data_dir, "slots"))
        now = int(time.time()) if created is None else created
        parts = ["<client_state>"]
        for p in observed:
            parts.append(self._write_observed(p, now))
        if task is not None:
            parts.append(self._write_task(task, now))
        parts.append("</client_state>")
        self._put("client_state.xml", "\n".join(parts) + "\n")
        self._put("global_prefs_override.xml", GLOBAL_PREFS)
        self._put("cc_config.xml", CC_CONFIG % self.cc_options)
        self._put("gui_rpc_auth.cfg", RPC_PASSWORD + "\n")
        self._put("remote_hosts.cfg", "")

    def leave_earlier_cache(self, closed_at: int):
        """The cache file an earlier task of the task's project left when it
        ended: its count of new work closed at `closed_at`, and the names it
        had gathered (which a task starting afresh clears)."""
        alpha = self.observed[0]
        self._put(os.path.join("projects", self.task.dir_name, "cache"), "".join([
            "Dl_app\t%s\t%s;%s|%s;1.000000\n" % (alpha.app_name, alpha.name, alpha.app_name,
                                                 alpha.user_friendly_name),
            "Project\t%s\t%s\n" % (alpha.url, alpha.name),
            "Last_new_wu\t%d\n" % closed_at,
            "App\t%s\t%s\n" % (alpha.app_name, alpha.user_friendly_name),
            "Active_project\t%s\n" % alpha.name,
        ]))

    def _put(self, relative: str, text: str, mode: Optional[int] = None) -> str:
        path = os.path.join(self.data_dir, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def _account(self, url: str, name: str):
        self._put("account_%s.xml" % project_dir_name(url),
                  "<account>\n%s\n%s\n%s\n</account>\n" % (
                      _text("master_url", url), _text("authenticator", "e2e_" + name), _text("project_name", name)))

    def _project_element(self, url: str, name: str, hostid: int, extra: str = "") -> str:
        return "\n".join([
            "<project>",
            _text("master_url", url), _text("project_name", name), _text("user_name", "e2e"),
            _text("hostid", hostid), _text("rpc_seqno", 1),
            "<dont_request_more_work/>",
            extra,
            "</project>"])

    @staticmethod
    def _file_element(name: str, nbytes: int, max_nbytes: int = 0, executable: bool = False, status: int = 1,
                      extra: str = "") -> str:
        return "<file>\n%s\n%s\n%s\n%s\n%s%s</file>" % (
            _text("name", name), _text("nbytes", "%d.000000" % nbytes), _text("max_nbytes", "%d.000000" % max_nbytes),
            _text("status", status), "<executable/>\n" if executable else "", extra)

    def _write_observed(self, p: ObservedProject, now: int) -> str:
        self._account(p.url, p.name)
        os.makedirs(self.project_path(p), exist_ok=True)
        name = p.program(self.platform, self.programs.program_suffix)
        program = self.project_path(p, name)
        shutil.copyfile(self.worker_binary, program)
        os.chmod(program, 0o755)
        out = [self._project_element(p.url, p.name, p.hostid),
               "<app>\n%s\n%s\n</app>" % (_text("name", p.app_name), _text("user_friendly_name", p.user_friendly_name)),
               self._file_element(name, os.path.getsize(program), executable=True),
               "\n".join(["<app_version>", _text("app_name", p.app_name), _text("version_num", p.version_num),
                          _text("platform", self.platform), _text("avg_ncpus", "%f" % p.avg_ncpus),
                          _text("flops", "1000000000.000000"), _text("plan_class", p.plan_class),
                          _text("api_version", "7.20.5"),
                          "<file_ref>", _text("file_name", name), "<main_program/>", "</file_ref>",
                          "</app_version>"])]
        for wu in p.workunits:
            input_name = wu.name + "_in"
            self._put(os.path.join("projects", p.dir_name, input_name), "i" * wu.input_bytes)
            out.append(self._file_element(input_name, wu.input_bytes))
            upload = "<upload_url>%s</upload_url>\n" % escape(wu.upload_url) if wu.upload_url else ""
            out.append(self._file_element(wu.result_name + "_0", 0, max_nbytes=10_000_000, status=0, extra=upload))
            out.append("\n".join([
                "<workunit>", _text("name", wu.name), _text("app_name", p.app_name), _text("version_num", p.version_num),
                _text("command_line", "--seconds %g --megabytes %d --output-kib %d" % (wu.seconds, wu.megabytes, wu.output_kib)),
                _text("rsc_fpops_est", "%f" % (wu.seconds * 1e9)), _text("rsc_fpops_bound", "%f" % (wu.seconds * 1e12)),
                _text("rsc_memory_bound", "1000000000.000000"), _text("rsc_disk_bound", "1000000000.000000"),
                "<file_ref>", _text("file_name", input_name), _text("open_name", "in"), "</file_ref>",
                "</workunit>"]))
            out.append("\n".join([
                "<result>", _text("name", wu.result_name), _text("final_cpu_time", "0.000000"),
                _text("final_elapsed_time", "0.000000"), _text("exit_status", 0), _text("state", 2),
                _text("platform", self.platform), _text("version_num", p.version_num), _text("plan_class", p.plan_class),
                _text("wu_name", wu.name), _text("report_deadline", "%d.000000" % (now + wu.deadline_in)),
                _text("received_time", "%d.000000" % (now - wu.received_ago)),
                "<file_ref>", _text("file_name", wu.result_name + "_0"), _text("open_name", "out"), "</file_ref>",
                "</result>"]))
        return "\n".join(out)

    def _write_task(self, t: TaskProject, now: int) -> str:
        """The task's project: anonymous platform, files and app_info.xml
        from the release package, mirrored in client_state.xml so that the
        work unit finds its application when the state file is read."""
        self._account(t.url, t.name)
        os.makedirs(self.project_path(t), exist_ok=True)
        app_info = ET.parse(os.path.join(t.package_dir, "app_info.xml")).getroot()
        shutil.copyfile(os.path.join(t.package_dir, "app_info.xml"), self.project_path(t, "app_info.xml"))
        out = [self._project_element(t.url, t.name, t.hostid, "<non_cpu_intensive/>")]
        for app in app_info.findall("app"):
            out.append(ET.tostring(app, encoding="unicode").strip())
        for fi in app_info.findall("file_info"):
            name = fi.findtext("name")
            target = self.project_path(t, name)
            shutil.copyfile(os.path.join(t.package_dir, name), target)
            os.chmod(target, 0o755)
            out.append(self._file_element(name, os.path.getsize(target), executable=fi.find("executable") is not None))
        for av in app_info.findall("app_version"):
            out.append(ET.tostring(av, encoding="unicode").strip())
        av = app_info.find("app_version")
        app_name, version_num = av.findtext("app_name"), av.findtext("version_num")
        out_file = t.result_name + "_0"
        out.append(self._file_element(out_file, 0, max_nbytes=100_000_000, status=0, extra="<sticky/>\n"))
        out.append("\n".join([
            "<workunit>", _text("name", t.wu_name), _text("app_name", app_name), _text("version_num", version_num),
            _text("command_line", t.command_line),
            _text("rsc_fpops_est", "1000000000.000000"), _text("rsc_fpops_bound", "1000000000000000.000000"),
            _text("rsc_memory_bound", "100000000.000000"), _text("rsc_disk_bound", "1000000000.000000"),
            "</workunit>"]))
        out.append("\n".join([
            "<result>", _text("name", t.result_name), _text("final_cpu_time", "0.000000"),
            _text("final_elapsed_time", "0.000000"), _text("exit_status", 0), _text("state", 2),
            _text("platform", self.platform), _text("version_num", version_num),
            _text("wu_name", t.wu_name), _text("report_deadline", "%d.000000" % (now + t.deadline_in)),
            _text("received_time", "%d.000000" % (now - 30)),
            "<file_ref>", _text("file_name", out_file), _text("open_name", "out"), "</file_ref>",
            "</result>"]))
        return "\n".join(out)

    # ---- the client ----------------------------------------------------

    def start_client(self):
        assert self.client is None
        self.client_starts += 1
        self._log = open(os.path.join(self.root, "client_%d.log" % self.client_starts), "w")
        self.client = subprocess.Popen(
            self.launcher + self.programs.client_command(self.data_dir)
            + (["--gui_rpc_port", str(self.rpc_port)] if self.port_on_command_line else []) + self.client_args
            + ["--skip_cpu_benchmarks", "--no_gpus", "--no_info_fetch", "--suppress_net_info"],
            stdout=self._log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            env=dict(os.environ, **self.programs.client_environment(), **self._client_environment()))
        self.started_pids.append(self.client.pid)
        wait_for(lambda: self.boinccmd("--get_cc_status", check=False).returncode == 0 or self.client.poll() is not None,
                 30, "the client's GUI RPC")
        if self.client.poll() is not None:
            raise RuntimeError("the client ended at start-up; see %s" % self._log.name)

    def _client_environment(self) -> Dict[str, str]:
        # 8.x clients run `docker run --rm hello-world` at start-up: a
        # Docker daemon outside the namespace would fetch that image from
        # the Internet. A socket that does not exist keeps it out of reach.
        return dict(self.client_env, DOCKER_HOST="unix://" + os.path.join(self.root, "no-docker.sock"))

    def boinccmd(self, *args, check=True, timeout=20) -> subprocess.CompletedProcess:
        done = subprocess.run(self.launcher + [self.programs.boinccmd(), "--host", "localhost:%d" % self.rpc_port,
                               "--passwd", RPC_PASSWORD] + list(args),
                              capture_output=True, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError("boinccmd %s: %s%s" % (" ".join(args), done.stdout, done.stderr))
        return done

    def rpc(self, request: str, timeout: float = 10) -> ET.Element:
        """One read-only GUI RPC request (no password needed), as the task
        makes them: its own connection, closed after the reply."""
        with self.connect(self.rpc_port, timeout) as s:
            s.sendall(("<boinc_gui_rpc_request>\n%s\n</boinc_gui_rpc_request>\n\003" % request).encode())
            reply = b""
            while not reply.endswith(b"\003"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
        return ET.fromstring(reply.rstrip(b"\003").decode("utf-8", "replace"))

    def connect(self, port: int, timeout: float) -> socket.socket:
        return socket.create_connection(("127.0.0.1", port), timeout=timeout)

    def results(self) -> List[ET.Element]:
        return self.rpc("<get_results>\n<active_only>0</active_only>\n</get_results>").findall("results/result")

    def result(self, name: str) -> Optional[ET.Element]:
        for r in self.results():
            if r.findtext("name") == name:
                return r
        return None

    def task_pids(self) -> List[int]:
        """Processes the client started (its children), noted so that they
        can be stopped by id if the client leaves them behind."""
        if self.client is None:
            return []
        children = self.programs.task_pids(self.client.pid, self.data_dir)
        for pid in children:
            if pid not in self.started_pids:
                self.started_pids.append(pid)
        return children

    def stop_client(self, timeout: float = 30):
        """Asks the client to quit (it stops its tasks), then ends it and any
        task it left, by id, if they do not end in time."""
        if self.client is None:
            return
        self.task_pids()
        if self.client.poll() is None:
            try:
                self.boinccmd("--quit", check=False, timeout=10)
            except subprocess.TimeoutExpired:
                pass
            try:
                self.client.wait(timeout)
            except subprocess.TimeoutExpired:
                self.client.send_signal(signal.SIGTERM)
                try:
                    self.client.wait(10)
                except subprocess.TimeoutExpired:
                    self.client.kill()
                    self.client.wait(10)
        self._end_left_over_tasks()
        self.client = None
        self._log.close()

    def _end_left_over_tasks(self):
        left = [pid for pid in self.started_pids if _alive(pid)]
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        # Gone, not merely signalled: a task still dying holds its slot's
        # files, which the next client start would meet.
        wait_for(lambda: not any(_alive(pid) for pid in left), 30, "the left-over tasks to end", interval=0.05)

    def client_log(self) -> str:
        logs = []
        for n in range(1, self.client_starts + 1):
            with open(os.path.join(self.root, "client_%d.log" % n)) as f:
                logs.append(f.read())
        return "\n".join(logs)

    # ---- reading the client's view -------------------------------------

    def client_state(self) -> ET.Element:
        return ET.parse(os.path.join(self.data_dir, "client_state.xml")).getroot()

    def task_slot(self) -> Optional[str]:
        """The slot directory the task runs in, from the client's state."""
        if self.task is None:
            return None
        for at in self.client_state().iter("active_task"):
            if at.findtext("result_name") == self.task.result_name:
                return os.path.join(self.data_dir, "slots", at.findtext("slot").strip())
        return None


def _alive(pid: int) -> bool:
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_for(condition: Callable[[], object], timeout: float, what: str, interval: float = 0.25):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError("waited %gs for %s" % (timeout, what))
        time.sleep(interval)


GLOBAL_PREFS = """<global_preferences>
   <run_on_batteries>1</run_on_batteries>
   <run_if_user_active>1</run_if_user_active>
   <run_gpu_if_user_active>1</run_gpu_if_user_active>
   <suspend_cpu_usage>0.000000</suspend_cpu_usage>
   <start_hour>0.000000</start_hour>
   <end_hour>0.000000</end_hour>
   <net_start_hour>0.000000</net_start_hour>
   <net_end_hour>0.000000</net_end_hour>
   <leave_apps_in_memory>0</leave_apps_in_memory>
   <confirm_before_connecting>0</confirm_before_connecting>
   <hangup_if_dialed>0</hangup_if_dialed>
   <dont_verify_images>0</dont_verify_images>
   <work_buf_min_days>0.000000</work_buf_min_days>
   <work_buf_additional_days>0.000000</work_buf_additional_days>
   <max_ncpus_pct>100.000000</max_ncpus_pct>
   <cpu_scheduling_period_minutes>60.000000</cpu_scheduling_period_minutes>
   <disk_interval>1.000000</disk_interval>
   <disk_max_used_gb>0.000000</disk_max_used_gb>
   <disk_max_used_pct>100.000000</disk_max_used_pct>
   <disk_min_free_gb>0.000000</disk_min_free_gb>
   <vm_max_used_pct>100.000000</vm_max_used_pct>
   <ram_max_used_busy_pct>100.000000</ram_max_used_busy_pct>
   <ram_max_used_idle_pct>100.000000</ram_max_used_idle_pct>
   <idle_time_to_run>0.000000</idle_time_to_run>
   <cpu_usage_limit>100.000000</cpu_usage_limit>
</global_preferences>
"""

CC_CONFIG = """<cc_config>
  <log_flags>
    <task_debug>1</task_debug>
    <file_xfer_debug>1</file_xfer_debug>
  </log_flags>
  <options>%s</options>
</cc_config>
"""
