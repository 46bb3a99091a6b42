"""What an end-to-end run gathers, and the checks on it.

Run follows the task under the real client (its process, its slot, its
output file) and, once the client is stopped, collects the client's final
state and the task's records. Each check compares the records with what the
client knows and returns the problems it found.
"""

import os
import re
import subprocess
import time
import xml.etree.ElementTree as ET
from typing import Callable, Dict, List, Optional

from records import Output
from sandbox import Sandbox, main_program, project_dir_name, wait_for

# The host a task in test mode describes, whatever the machine has: its
# init data, as the checks read it, and the system's processor count.
TEST_MODE_INIT_DATA = ET.fromstring("<app_init_data><hostid>1</hostid>"
                                    "<host_info><p_model>cpu</p_model><p_ncpus>5</p_ncpus></host_info></app_init_data>")
TEST_MODE_SYSTEM_NCPUS = 4


class Run:
    """test_dir: the working directory of a task started in test mode by the
    harness, beside the client rather than by it (None: the client's task)."""

    def __init__(self, sandbox: Sandbox, seconds: int, cycles: int, test_dir: Optional[str] = None):
        self.sandbox = sandbox
        self.seconds = seconds
        self.cycles = cycles
        self.test_dir = test_dir
        self.system_ncpus = TEST_MODE_SYSTEM_NCPUS if test_dir else os.cpu_count()
        self.task_exe: Optional[str] = None
        self.task_maps: List[str] = []
        self.init_data: Optional[ET.Element] = TEST_MODE_INIT_DATA if test_dir else None
        self.slot_checkpoints: List[List[int]] = []   # checkpoints seen in the slot
        self.stopped_checkpoint: Optional[List[int]] = None
        self.network_suspended_at: Optional[int] = None
        self.network_allowed_at: Optional[int] = None
        self.final_state: Optional[ET.Element] = None
        self.output: Optional[Output] = None
        self.stderr = ""
        self.record_check_rc: Optional[int] = None
        self.record_check_text = ""
        self.client_resources: Dict[str, str] = {}   # result -> the client's resources text
        self.done_at: Dict[str, float] = {}          # result -> when first seen ready to report
        self.uploading_at: Dict[str, float] = {}     # result -> when first seen uploading (state 4)
        self.uploads = None                           # the observed projects' upload handler, if any
        self.task_ended_at: Optional[float] = None
        self.expected_output_bytes: Dict[str, int] = {}
        self.counting_from: Optional[int] = None      # Last_new_wu of an earlier task's cache
        self.coproc_types: List[str] = []             # what the client's get_host_info reported
        self.aborted: List[str] = []                  # results aborted through boinccmd while the task ran

    def poll(self):
        """Notes what the client says of its results, and the task's
        checkpoint; called by every wait while the client runs."""
        self.read_slot_checkpoint()
        try:
            results = self.sandbox.results()
        except OSError:
            return
        for r in results:
            name = r.findtext("name")
            if r.find("resources") is not None:
                self.client_resources[name] = r.findtext("resources") or ""
            if name not in self.done_at and (r.find("ready_to_report") is not None or r.findtext("state") == "5"):
                self.done_at[name] = time.time()
            if name not in self.uploading_at and r.findtext("state") == "4":
                self.uploading_at[name] = time.time()

    # ---- while the client runs -----------------------------------------

    @property
    def task(self):
        return self.sandbox.task

    def own_results(self) -> List[str]:
        """The task's own result, when the client runs it."""
        return [self.task.result_name] if self.task else []

    def output_path(self) -> str:
        if self.test_dir:
            return os.path.join(self.test_dir, "out")
        return self.sandbox.project_path(self.task, self.task.result_name + "_0")

    def cache_path(self) -> str:
        return os.path.join(self.test_dir, "cache") if self.test_dir else self.sandbox.project_path(self.task, "cache")

    def program_path(self) -> str:
        return self.sandbox.project_path(self.task, main_program(self.task.package_dir))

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

        def libraries_mapped():
            # The BOINC runtime's timer thread starts in main: by then the
            # loader has mapped every library the program needs (which need
            # not include the C++ runtime: a release links it in).
            if len(os.listdir("/proc/%d/task" % pid)) < 2:
                return False
            with open("/proc/%d/maps" % pid) as f:
                self.task_maps = sorted({line.split()[-1] for line in f if ".so" in line})
            return True
        wait_for(libraries_mapped, timeout, "the task's libraries to be mapped")
        slot = wait_for(self.sandbox.task_slot, timeout, "the task's slot in the client state")
        init_data = os.path.join(slot, "init_data.xml")
        wait_for(lambda: os.path.exists(init_data), timeout, "init_data.xml in the slot")
        self.init_data = ET.parse(init_data).getroot()

    def read_slot_checkpoint(self) -> Optional[List[int]]:
        slot = self.test_dir or self.sandbox.task_slot()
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
        wait_for(lambda: self.poll() or (self.read_slot_checkpoint() or [0])[0] >= min_cycles, timeout,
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
        wait_for(lambda: self.poll() or self.last_cycle() >= cycle, timeout, "cycle %d in the task's output" % cycle, interval=0.5)

    def _task_ended(self) -> bool:
        self.poll()
        r = self.sandbox.result(self.task.result_name)
        ended = r is not None and (r.find("ready_to_report") is not None or int(r.findtext("state", "0")) >= 3)
        if ended and self.task_ended_at is None:
            self.task_ended_at = time.time()
        return ended

    def wait_task_end(self, timeout: float):
        wait_for(self._task_ended, timeout, "the task's result to be ready to report", interval=0.5)

    # ---- after the client stopped --------------------------------------

    def collect(self, record_check: str):
        self.final_state = self.sandbox.client_state()
        self._note_expected_outputs()
        with open(self.output_path(), "rb") as f:
            text = f.read().decode("utf-8", "replace")
        p_model = self.init_data.findtext("host_info/p_model") if self.init_data is not None else None
        self.output = Output(text, p_model)
        for r in self.final_state.iter("result"):
            if r.findtext("name") in self.own_results():
                self.stderr = r.findtext("stderr_out") or ""
        self._check_records(record_check)

    def _note_expected_outputs(self):
        for p in self.sandbox.observed:
            for wu in p.workunits:
                self.expected_output_bytes[wu.result_name] = wu.output_kib * 1024

    def _check_records(self, record_check: str):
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

# The C library's shared objects, by their names in Debian 11 and 12.
C_LIBRARY = re.compile(r"^(ld-[0-9.]+\.so|ld-linux[-\w]*\.so\.[0-9]+|lib(c|m|pthread|dl)(-[0-9.]+\.so|\.so\.[0-9]+))$")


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
    if not shipped:
        # A self-contained program: the C library's own objects and nothing else.
        others = [m for m in run.task_maps if not C_LIBRARY.match(os.path.basename(m))]
        if others:
            problems.append("a self-contained program maps %s" % others)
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


def _fixed(value: float) -> str:
    return "%f" % value


# The work unit figures of a limits record, in its order; the version's flops follow.
LIMIT_TAGS = ["rsc_fpops_est", "rsc_fpops_bound", "rsc_memory_bound", "rsc_disk_bound"]


class ClientView:
    """What the client's final state says of each result, in the terms of
    the task's records."""

    def __init__(self, run: Run):
        self.p_model = run.init_data.findtext("host_info/p_model")
        self.projects: Dict[str, ET.Element] = {}
        self.results: Dict[str, dict] = {}
        ufn, wu_app, versions = {}, {}, {}
        workunits, flops = {}, {}
        project = None
        for child in run.final_state:
            if child.tag == "project":
                project = child
                self.projects[child.findtext("project_name")] = child
            elif child.tag == "app":
                ufn[child.findtext("name")] = child.findtext("user_friendly_name")
            elif child.tag == "app_version":
                # Sized on disk: the client keeps no size for anonymous platform files.
                directory = os.path.join(run.sandbox.data_dir, "projects", project_dir_name(project.findtext("master_url")))
                versions[child.findtext("app_name")] = [os.path.join(directory, ref.findtext("file_name"))
                                                        for ref in child.findall("file_ref")]
                flops[(child.findtext("app_name"), child.findtext("version_num"))] = child.findtext("flops") or ""
            elif child.tag == "workunit":
                wu_app[child.findtext("name")] = child.findtext("app_name")
                workunits[child.findtext("name")] = child
            elif child.tag == "result":
                app = wu_app[child.findtext("wu_name")]
                name = child.findtext("name")
                self.results[name] = dict(
                    name=name, project=project.findtext("project_name"), url=project.findtext("master_url"),
                    hostid=project.findtext("hostid"), nci=project.find("non_cpu_intensive") is not None,
                    app=app, pair="%s|%s" % (app, ufn[app]), wu=child.findtext("wu_name"),
                    platform=child.findtext("platform") or "", plan_class=child.findtext("plan_class") or "",
                    received=int(float(child.findtext("received_time"))),
                    deadline=int(float(child.findtext("report_deadline"))),
                    state=child.findtext("state"), cpu=child.findtext("final_cpu_time"),
                    elapsed=child.findtext("final_elapsed_time"), version=child.findtext("version_num"),
                    exit_status=child.findtext("exit_status"),
                    limits=[workunits[child.findtext("wu_name")].findtext(tag) or "" for tag in LIMIT_TAGS] +
                    [flops.get((app, child.findtext("version_num")), "")])
        self.app_sizes = {app: sum(os.path.getsize(f) for f in paths) for app, paths in versions.items()}
        self.client_resources = run.client_resources

    def descriptor(self, r: dict) -> str:
        return ";".join([self.p_model, r["project"], r["pair"], r["platform"], r["plan_class"]])

    def resources(self, r: dict) -> str:
        text = self.client_resources.get(r["name"], "")
        if text:
            return text
        return "0.01 CPUs" if r["plan_class"] == "nci" or r["nci"] else "1 CPUs"


def _seen(run: Run) -> List[str]:
    """Results the task followed: those with a resources record, in order."""
    names = []
    for f in run.output.records("resources"):
        if f[2] not in names:
            names.append(f[2])
    return names


def _timed(f: List[str]) -> bool:
    return len(f) > 1 and f[0].lstrip("-").isdigit()


def _resources_text(run: Run, view: "ClientView", r: dict, block) -> List[str]:
    """The resources field of a run record: the text, when the process that
    writes it has a resources entry (it wrote a resources record for the
    result; the table is not cached), else nothing."""
    names = [f[2] for f in run.output.records("resources", block.lines)]
    return [view.resources(r)] if r["name"] in names else []


def host_records(run: Run) -> List[str]:
    """Each process writes hostid and p_model right after its first cycle
    line, with the client's init data and the system's processor count."""
    problems = []
    init = run.init_data
    expected = ["hostid;%s" % init.findtext("hostid"),
                "p_model;%s;%s;%d" % (init.findtext("host_info/p_model"), init.findtext("host_info/p_ncpus"),
                                     run.system_ncpus)]
    for n, block in enumerate(run.output.blocks, 1):
        lines = block.lines
        first_cycle = next((i for i, line in enumerate(lines) if "): cycle" in line), None)
        if first_cycle is None:
            problems.append("process %d ran no cycle" % n)
            continue
        if lines[first_cycle + 1:first_cycle + 3] != expected:
            problems.append("process %d host records %r, expected %r" % (n, lines[first_cycle + 1:first_cycle + 3], expected))
        if sum(line.startswith("hostid;") for line in lines) != 1:
            problems.append("process %d has more than one hostid record" % n)
    return problems


def time_fields(run: Run) -> List[str]:
    """Timed records of a cycle carry its start time; cycles start later and
    later; closing records carry the last cycle's (New_wu its closing time)."""
    problems, previous, current = [], None, None
    for line in run.output.lines:
        if "): cycle" in line[:40]:
            previous, current = current if current is not None else previous, None
            continue
        f = run.output.fields(line)
        if not _timed(f):
            continue
        t = int(f[0])
        if f[1] == "New_wu":
            if current is not None and t < current:
                problems.append("New_wu time %d before its cycle's %d" % (t, current))
            continue
        if current is None:
            current = t
            if previous is not None and t <= previous:
                problems.append("cycle time %d not after the previous %d" % (t, previous))
        elif t != current:
            problems.append("time %d in a cycle that started at %d: %s" % (t, current, line[:80]))
    return problems


def first_sight_records(run: Run) -> List[str]:
    """One delai record per followed result with the client's receipt time
    and deadline; a resources record with the result descriptor and the
    client's resources text. The task sees itself, and every result the
    client finished while the task ran."""
    view = ClientView(run)
    problems = []
    seen = _seen(run)
    for name in seen:
        if name not in view.results:
            problems.append("followed result %s unknown to the client" % name)
    expected_delai = sorted((view.results[n]["project"], view.results[n]["pair"], "", str(view.results[n]["received"]),
                             str(view.results[n]["deadline"])) for n in seen if n in view.results)
    delai = sorted(tuple(f[2:]) for f in run.output.records("delai"))
    if delai != expected_delai:
        problems.append("delai records %s, expected %s" % (delai, expected_delai))
    for f in run.output.records("resources"):
        r = view.results.get(f[2])
        if r is None:
            continue
        got, expected = ";".join(f[3:]), view.descriptor(r) + ";" + view.resources(r)
        if got != expected:
            problems.append("resources of %s: %r, expected %r" % (f[2], got, expected))
    must_see = run.own_results() + [n for n, t in run.done_at.items()
                                    if n not in run.own_results() and run.task_ended_at and t < run.task_ended_at - run.seconds]
    for name in must_see:
        if name not in seen:
            problems.append("result %s not followed by the task" % name)
    return problems


def limits_records(run: Run) -> List[str]:
    """One limits record per followed result, right after its version
    record, with its work unit's figures and its version's flops as the
    client wrote them in its state file."""
    view = ClientView(run)
    problems = []
    lines = run.output.lines
    limits = {}
    for i, line in enumerate(lines):
        f = run.output.fields(line)
        if not (_timed(f) and f[1] == "limits"):
            continue
        if f[2] in limits:
            problems.append("two limits records for %s" % f[2])
        limits[f[2]] = f[3:]
        before = run.output.fields(lines[i - 1]) if i > 0 else []
        if not (_timed(before) and before[1:3] == ["version", f[2]]):
            problems.append("limits of %s not right after its version record: %r" % (f[2], lines[i - 1:i]))
    for name in _seen(run):
        r = view.results.get(name)
        if r is None:
            continue
        if name not in limits:
            problems.append("no limits record for %s" % name)
        elif limits[name] != r["limits"]:
            problems.append("limits of %s: %r, expected %r" % (name, limits[name], r["limits"]))
    return problems


def resources_once_per_process(run: Run) -> List[str]:
    """Resources texts do not change in these runs: one record per followed
    result and process (the table is not cached, so a new process writes it
    again at its first walk)."""
    problems = []
    for n, block in enumerate(run.output.blocks, 1):
        names = [f[2] for f in run.output.records("resources", block.lines)]
        dup = sorted({x for x in names if names.count(x) > 1})
        if dup:
            problems.append("process %d: several resources records for %s" % (n, dup))
    return problems


def active_project_records(run: Run) -> List[str]:
    """One active_project record per project with an executing result, once
    per task (restarts included), with the init data's processor model and
    count and the project's host id, each followed by its projet record."""
    view = ClientView(run)
    problems = []
    init = run.init_data
    lines = run.output.lines
    projects = []
    for i, line in enumerate(lines):
        f = run.output.fields(line)
        if not (_timed(f) and f[1] == "active_project"):
            continue
        project = view.projects.get(f[2])
        if project is None:
            problems.append("active_project for unknown project %s" % f[2])
            continue
        projects.append(f[2])
        expected = [f[2], init.findtext("host_info/p_model"), init.findtext("host_info/p_ncpus")]
        if f[2:5] != expected or not f[5].isdigit() or f[6] != project.findtext("hostid") or len(f) != 7:
            problems.append("active_project %r, expected %r;MHZ;%s" % (f, expected, project.findtext("hostid")))
        projet = "projet;%s;%s" % (project.findtext("master_url"), f[2])
        if i + 1 >= len(lines) or lines[i + 1] != projet:
            problems.append("active_project of %s not followed by %r" % (f[2], projet))
    if sorted(projects) != sorted(set(projects)):
        problems.append("active_project written more than once for a project: %s" % projects)
    executed = set()
    for f in run.output.records("run"):
        r = view.results.get(f[2])
        if r is not None:
            executed.add(r["project"])
    if not executed <= set(projects):
        problems.append("projects with executing results %s, active_project records for %s" % (sorted(executed), projects))
    if sum(1 for line in lines if line.startswith("projet;")) != len(projects):
        problems.append("projet records without an active_project record")
    return problems


FINISH_KINDS = ["upload", "download", "conso", "check", "occupation", "duree", "run"]


def _ends_finish_group(f: List[str]) -> bool:
    """A finish group's last record: a run record ending with ";" (a closing
    run record ends with its count or its resources text)."""
    return _timed(f) and f[1] == "run" and f[-1] == "" and len(f) >= 9


def finish_groups(run: Run) -> List[str]:
    """Every followed result has one finish group or, still running at the
    end, a closing run record; a finish group holds upload, download, conso,
    check, occupation, duree and run, in that order, in one cycle, with the
    client's final times, the output and input sizes and the samples."""
    view = ClientView(run)
    problems = []
    lines = run.output.lines
    finished = {}
    for i, line in enumerate(lines):
        f = run.output.fields(line)
        if _ends_finish_group(f):
            if f[2] in finished:
                problems.append("two finish groups for %s" % f[2])
            finished[f[2]] = i
    closing = [run.output.fields(l)[2] for l in lines if _timed(run.output.fields(l)) and run.output.fields(l)[1] == "run"
               and run.output.fields(l)[-1] != ""]
    for name in _seen(run):
        if (name in finished) == (name in closing):
            problems.append("result %s: %s" % (name, "finish group and closing run record" if name in finished
                                               else "neither a finish group nor a closing run record"))
    for name, i in finished.items():
        r = view.results.get(name)
        if r is None:
            continue
        if name in run.aborted:
            problems += _failure_group(run, r, lines[:i + 1])
            continue
        # A process that never saw the result active (it finished while the
        # task was stopped) has no pending upload size: no upload record.
        seen_here = bool(_resources_text(run, view, r, run.output.block_of(i)))
        kinds_wanted = FINISH_KINDS if seen_here else FINISH_KINDS[1:]
        group = [run.output.fields(l) for l in lines[max(0, i + 1 - len(kinds_wanted)):i + 1]]
        kinds = [f[1].split("|")[0] if _timed(f) else "" for f in group]
        if kinds != kinds_wanted:
            problems.append("finish group of %s: kinds %s, expected %s" % (name, kinds, kinds_wanted))
            continue
        if len({f[0] for f in group}) != 1:
            problems.append("finish group of %s spans times %s" % (name, sorted({f[0] for f in group})))
        if r["state"] != "5":
            problems.append("finish group of %s, which the client holds in state %s" % (name, r["state"]))
        rv = view.descriptor(r)
        if seen_here:
            upload = group.pop(0)
            want_upload = [rv, _fixed(run.expected_output_bytes.get(name, 0)), r["cpu"]]
            if ";".join(upload[2:]) != ";".join(want_upload):
                problems.append("upload of %s: %r, expected %r" % (name, ";".join(upload[2:]), ";".join(want_upload)))
        download, conso, check, occupation, duree, runrec = group
        want_download = [r["project"], r["pair"], _fixed(4096), r["plan_class"], r["cpu"]]
        if download[2:] != want_download:
            problems.append("download of %s: %r, expected %r" % (name, download[2:], want_download))
        w = "|" + r["wu"]
        for rec, kind in ((conso, "conso"), (check, "check"), (duree, "duree")):
            if rec[1] != kind + w:
                problems.append("%s record of %s names %s" % (kind, name, rec[1]))
        for rec, kind in ((conso, "conso"), (check, "check"), (occupation, "occupation")):
            if ";".join(rec[2:7]) != rv or len(rec) < 8:
                problems.append("%s of %s: descriptor or samples missing: %r" % (kind, name, rec))
        if any(int(x) < 0 for x in conso[7:]):
            problems.append("negative working set in %r" % conso)
        for sample in check[7:]:
            cur, ckp = (int(x) for x in sample.split("|"))
            if cur < 0 or ckp < 0 or ckp > cur + 1:
                problems.append("check sample %s of %s" % (sample, name))
        if any(float(x) <= 0 for x in occupation[7:]):
            problems.append("empty slot in occupation samples %r" % occupation[7:])
        if duree[2:] != rv.split(";") + [r["cpu"], r["elapsed"], ""]:
            problems.append("duree of %s: %r, expected final times %s, %s" % (name, duree[2:], r["cpu"], r["elapsed"]))
        want_run = [name] + rv.split(";")
        n = runrec[8]
        want_res = (["%s" % view.resources(r)] if seen_here else []) + [""]
        if runrec[2:8] != want_run or not (1 <= int(n) <= len(run.output.cycles)) or runrec[9:] != want_res:
            problems.append("run of %s: %r" % (name, runrec[2:]))
    return problems


def _failure_group(run: Run, r: dict, lines: List[str]) -> List[str]:
    """The group of an aborted result (`lines` end with its run record):
    right before the run record, a failure record with the client's exit
    status, state and final times; no duree record."""
    name = r["name"]
    if r["state"] != "6":
        return ["%s, aborted, is in state %s" % (name, r["state"])]
    before = run.output.fields(lines[-2]) if len(lines) > 1 else []
    want = [name, r["exit_status"], "6", r["cpu"], r["elapsed"]]
    if not (_timed(before) and before[1] == "failure" and before[2:] == want):
        return ["failure record of %s: %r, expected %r" % (name, lines[-2:-1], ";".join(want))]
    group = [run.output.fields(l) for l in lines if _timed(run.output.fields(l)) and
             run.output.fields(l)[0] == before[0]]
    if any(f[1] == "duree|" + r["wu"] for f in group):
        return ["duree record for %s, which was aborted" % name]
    return []


def slow_uploads(run: Run) -> List[str]:
    """Results whose upload outlasts a cycle after they leave the client's
    active list (Alpha's, through the slow upload handler). One uploaded
    before the task's last cycle has its finish group (finish_groups checks
    that it holds the final times); one still uploading then has none, but
    a closing run record, and stays in the cache file for the next task."""
    if run.uploads is None:
        return ["no upload handler in this scenario"]
    problems = []
    timed = [f for f in (run.output.fields(l) for l in run.output.lines) if _timed(f)]
    # The last cycle's start, which Dl_app carries (New_wu carries the time it is written).
    last_sweep = max(int(f[0]) for f in timed if f[1] == "Dl_app")
    grouped = {f[2] for f in timed if _ends_finish_group(f)}
    with open(run.cache_path(), encoding="utf-8", errors="replace") as f:
        cached = {line.split("\t")[1] for line in f if line.startswith("Result\t") and line.count("\t") >= 2}
    checked = 0
    for name, uploading in sorted(run.uploading_at.items()):
        if uploading + 1 > last_sweep:
            continue  # left the active list after the task's last look
        answered = run.uploads.answered.get(name + "_0")
        if answered is not None and answered - uploading < run.seconds:
            problems.append("%s uploaded %.1fs after it left the active list, within a cycle" % (name, answered - uploading))
        elif answered is not None and answered + 1 < last_sweep:
            checked += 1
            if name not in grouped:
                problems.append("%s uploaded %.0fs before the task's last cycle, but no finish group"
                                % (name, last_sweep - answered))
        elif answered is None or answered > last_sweep + 1:
            checked += 1
            if name in grouped:
                problems.append("%s still uploading at the task's last cycle, but it has a finish group" % name)
            if name not in cached:
                problems.append("%s still uploading at the end, but not left in the cache file" % name)
    if not problems and checked == 0:
        problems.append("no result of Alpha's was uploading before the task's last cycle: nothing to check")
    return problems


def closing_records(run: Run) -> List[str]:
    """After the last cycle: New_wu counts of the results the client holds
    that it received since the count was last closed (by an earlier task, or
    at this task's start), each result once; Dl_app with the application
    files' sizes, a run record per result still followed, Activetask for the
    last executing tasks."""
    view = ClientView(run)
    problems = []
    last = run.output.blocks[-1]
    cycle_at = max(i for i, line in enumerate(last.lines) if "): cycle" in line[:40])
    tail = [run.output.fields(l) if not l.startswith("Activetask\t") else ["Activetask", l.split("\t", 1)[1]]
            for l in last.lines[cycle_at + 1:]]
    kinds = [f[1] if _timed(f) else f[0] for f in tail]
    first_closing = next((i for i, k in enumerate(kinds) if k in ("New_wu", "Dl_app")), None)
    if first_closing is None:
        return ["no closing records after the last cycle"]
    closing, kinds = tail[first_closing:], kinds[first_closing:]
    order = {"New_wu": 0, "Dl_app": 1, "run": 2, "Activetask": 3}
    if any(k not in order for k in kinds) or [order[k] for k in kinds] != sorted(order[k] for k in kinds):
        problems.append("closing records out of order: %s" % kinds)

    start = run.counting_from
    if start is None and run.slot_checkpoints:
        start = run.slot_checkpoints[0][2]
    if start is None:
        problems.append("no checkpoint seen, so no start time to count new work from")
    else:
        expected = {}
        for r in view.results.values():
            if r["received"] > start:
                key = (r["project"], r["pair"])
                expected[key] = expected.get(key, 0) + 1
        got = {(f[2], f[3]): int(f[4]) for f in closing if f[1] == "New_wu"}
        if got != expected:
            problems.append("New_wu %s, expected %s" % (got, expected))
        if run.counting_from is not None and not expected:
            problems.append("no result is new since the earlier task's count: nothing to check")

    seen = _seen(run)
    apps = {}
    for name in seen:
        r = view.results[name]
        apps[r["app"]] = [r["project"], r["pair"], _fixed(view.app_sizes[r["app"]]), ""]
    dl = [f[2:] for f in closing if f[1] == "Dl_app"]
    if dl != [apps[a] for a in sorted(apps)]:
        problems.append("Dl_app %s, expected %s" % (dl, [apps[a] for a in sorted(apps)]))

    runs = [f for f in closing if f[1] == "run"]
    keys = [";".join(f[2:8]) for f in runs]
    if keys != sorted(keys):
        problems.append("closing run records not in key order")
    for f in runs:
        r = view.results.get(f[2])
        if r is None:
            problems.append("closing run record for unknown result %s" % f[2])
            continue
        want = [f[2]] + view.descriptor(r).split(";")
        want_res = _resources_text(run, view, r, last)
        if f[2:8] != want or not (0 <= int(f[8]) <= len(run.output.cycles)) or f[9:] != want_res:
            problems.append("closing run %r, expected %r;N;%s" % (f[2:], want, want_res))
    still = {f[2] for f in runs}
    entries = [f[1] for f in closing if f[0] == "Activetask"]
    expected_entries = {view.descriptor(view.results[n]) + ";" + view.resources(view.results[n]) for n in still}
    if not set(entries) <= expected_entries or len(entries) != len(set(entries)):
        problems.append("Activetask entries %s beyond the results still followed" % entries)
    for name in run.own_results() + [n for n in ["gamma_1_0"] if n not in run.aborted]:
        r = view.results[name]
        if view.descriptor(r) + ";" + view.resources(r) not in entries:
            problems.append("%s, executing at the end, has no Activetask record" % name)
    return problems


def cache_and_checkpoint(run: Run) -> List[str]:
    """The task kept its checkpoint in its slot (three numbers, the cycle
    count growing) and its cache file in its project directory (in test
    mode: both in its working directory), left with its count of new work
    closed: no counts, no names counted, Last_new_wu moved past the earlier
    task's."""
    problems = []
    counts = [c[0] for c in run.slot_checkpoints]
    if not counts or counts != sorted(counts) or counts[-1] < run.cycles - 1:
        problems.append("checkpoints seen in the slot: %s" % run.slot_checkpoints)
    cache = run.cache_path()
    try:
        with open(cache) as f:
            text = f.read()
        closed = [int(line.split("\t")[1]) for line in text.splitlines() if line.startswith("Last_new_wu\t")]
        if len(closed) != 1:
            problems.append("cache file with %d Last_new_wu lines" % len(closed))
        elif run.counting_from is not None and closed[0] <= run.counting_from:
            problems.append("Last_new_wu %d not moved past the earlier task's %d" % (closed[0], run.counting_from))
        left = [line for line in text.splitlines() if line.startswith(("New wu\t", "New_wu_counted\t"))]
        if left:
            problems.append("the closed count left in the cache file: %s" % left)
    except OSError as e:
        problems.append("no cache file: %s" % e)
    return problems


def resumed_cycles(run: Run) -> List[str]:
    """Two processes: the first from cycle 1, the second (after the client's
    restart) from the cycle after its checkpoint, appending to the same file;
    no cycle-zero reset, and the run reaches its planned count."""
    blocks = run.output.blocks
    if len(blocks) != 2:
        return ["%d header blocks, expected 2" % len(blocks)]
    first, second = blocks[0].cycles, blocks[1].cycles
    problems = []
    if not first or first[0] != 1 or not _consecutive(first):
        problems.append("first process cycles %s" % first)
    if run.stopped_checkpoint is None:
        problems.append("no checkpoint in the slot when the client stopped")
    elif not second or second[0] != run.stopped_checkpoint[0] + 1:
        problems.append("second process starts at cycle %s, checkpoint had %d" % (second[:1], run.stopped_checkpoint[0]))
    if not _consecutive(second) or not second or second[-1] < run.cycles:
        problems.append("second process cycles %s" % second)
    return problems


def network_extension(run: Run) -> List[str]:
    """With network activity suspended at the end, the run went on one cycle
    at a time ("Activite reseau suspendue") and ended once it was allowed."""
    problems = []
    cycles = run.output.cycles
    if not cycles or cycles[-1] <= run.cycles:
        problems.append("the run did not go past its %d planned cycles: %s" % (run.cycles, cycles))
    if run.network_allowed_at is not None and cycles and cycles[-1] < run.network_allowed_at:
        problems.append("the run ended at cycle %d, before the network was allowed (cycle %d)"
                        % (cycles[-1], run.network_allowed_at))
    suspended = run.stderr.count("Activite reseau suspendue")
    if suspended < 1:
        problems.append("no 'Activite reseau suspendue' on the task's standard error")
    if cycles and suspended > cycles[-1] - run.cycles:
        problems.append("%d suspension messages for %d extra cycles" % (suspended, cycles[-1] - run.cycles))
    return problems


CHECKS: Dict[str, List[Callable[[Run], List[str]]]] = {
    "basic": [packaged_files_run, task_result_done, records_well_formed, header_blocks, one_process_cycles,
              host_records, time_fields, first_sight_records, limits_records, resources_once_per_process,
              active_project_records, finish_groups, slow_uploads, closing_records, cache_and_checkpoint],
    "restart": [packaged_files_run, task_result_done, records_well_formed, header_blocks, resumed_cycles,
                host_records, first_sight_records, limits_records, resources_once_per_process, active_project_records,
                finish_groups, closing_records],
    "observer": [records_well_formed, header_blocks, one_process_cycles, host_records, time_fields,
                 first_sight_records, limits_records, resources_once_per_process, active_project_records,
                 finish_groups, closing_records, cache_and_checkpoint],
    "network": [task_result_done, records_well_formed, header_blocks, network_extension, time_fields,
                first_sight_records, limits_records, active_project_records, finish_groups, closing_records],
}
