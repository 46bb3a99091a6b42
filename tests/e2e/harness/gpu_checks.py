"""The GPU scenario's host: a client that reports a coprocessor, and vendor
runtimes that are the tests' substitutes (tests/host/gpu/substitutes),
found through LD_LIBRARY_PATH in the client's environment as the real
libcuda.so.1, libaticalrt.so and libOpenCL.so.1 would be.

The substitutes play the scenarios below: one NVIDIA GPU that both CUDA and
OpenCL see, and an AMD one that only OpenCL sees (the CAL runtime finds
none), so the task's inventory merges the detections and says so. The
OpenCL one also keeps a kernel cache file in its user's home, as PoCL does:
the client's account has an empty home of its own, which the run must
leave empty.
"""

import os
import shutil
from typing import Dict, List

from checks import Run

# cc_config.xml <options>: the client reports a second resource kind even
# with --no_gpus, which keeps it from looking for real GPUs.
COPROC_OPTION = "<coproc><type>miner_asic</type><count>1</count></coproc>"

RUNTIME_SCENARIOS = {
    "TS_CUDA": "device=GeForce GTX 1050 Ti|1392500|6",
    "TS_CAL": "",
    "TS_OPENCL": "platform=0|0|0;device=NVIDIA GeForce GTX 1050 Ti|NVIDIA Corporation|6|1392"
                 ";device=Tahiti|Advanced Micro Devices, Inc.|32|925",
}

# What the task must write whatever the client's version (from 7 on).
EXPECTED_GPU_RECORDS = [
    "GPU;NVIDIA;0;GeForce GTX 1050 Ti;-1;6;1392",
    "GPU;ATI/AMD;0;Tahiti;20;32;925",
]
EXPECTED_MESSAGES = ("No usable CAL devices found\n"
                     "Device NVIDIA GeForce GTX 1050 Ti already detected as NVIDIA GeForce GTX 1050 Ti\n")
FAILED_DETECTION = ["Erreur recherche GPU", "Caught SIGSEGV"]


def runtime_environment(runtimes_dir: str) -> Dict[str, str]:
    """The client's additions to its environment: the substitutes first on
    the library path, and the scenarios they play."""
    path = os.environ.get("LD_LIBRARY_PATH", "")
    return dict(RUNTIME_SCENARIOS, LD_LIBRARY_PATH=runtimes_dir + (":" + path if path else ""))


class ClientHome:
    """An empty home for the client's account (HOME, and the cache folder
    under it), and the report where the OpenCL substitute says which cache
    file it made."""

    def __init__(self, work_dir: str):
        self.path = os.path.join(work_dir, "client_home")
        self.report = os.path.join(work_dir, "opencl_cache_report")

    def make(self):
        for path in (self.path, self.report):
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)
        os.makedirs(self.path)

    def environment(self, runtimes_dir: str) -> Dict[str, str]:
        env = runtime_environment(runtimes_dir)
        env["TS_OPENCL"] += ";home_cache=" + self.report
        return dict(env, HOME=self.path, XDG_CACHE_HOME=os.path.join(self.path, ".cache"))

    def check(self, run: Run) -> List[str]:
        """The home stays empty; the runtime did make its cache file, in the
        task's slot, and it is gone."""
        problems = []
        left = sorted(os.path.relpath(os.path.join(d, n), self.path)
                      for d, dirs, files in os.walk(self.path) for n in dirs + files)
        if left:
            problems.append("the client's home holds %s after the run" % left)
        if not os.path.exists(self.report):
            return problems + ["the OpenCL substitute made no cache file: nothing checked"]
        with open(self.report) as f:
            seen = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        cache_file = seen.get("cache_file", "")
        slots = os.path.join(run.sandbox.data_dir, "slots") + os.sep
        if not cache_file.startswith(slots):
            problems.append("the runtime's cache file %r is not in a slot" % cache_file)
        if os.path.exists(cache_file):
            problems.append("the runtime's cache file %r is still there" % cache_file)
        return problems


def coprocessor_reported(run: Run) -> List[str]:
    """The client's get_host_info lists the configured coprocessor: without
    it the task rightly looks for no GPU, and the scenario tests nothing."""
    if "miner_asic" not in run.coproc_types:
        return ["the client reports coprocessors %s, not miner_asic" % run.coproc_types]
    return []


def gpu_inventory(run: Run) -> List[str]:
    """The task's own inventory: the GPU records once, right after the
    host's records (hostid, p_model, display adapters), and the
    detections' messages on its standard error."""
    problems = []
    lines = run.output.lines
    gpu_at = [i for i, line in enumerate(lines) if line.startswith("GPU;")]
    gpu = [lines[i] for i in gpu_at]
    if gpu != EXPECTED_GPU_RECORDS:
        problems.append("GPU records %s, expected %s" % (gpu, EXPECTED_GPU_RECORDS))
    elif gpu_at != list(range(gpu_at[0], gpu_at[0] + len(gpu_at))):
        problems.append("GPU records not together: lines %s" % gpu_at)
    else:
        before = lines[gpu_at[0] - 1] if gpu_at[0] > 0 else ""
        if not before.startswith(("p_model;", "edd;")):
            problems.append("GPU records after %r, not after the host's records" % before)
    if run.stderr.count(EXPECTED_MESSAGES) != 1:
        problems.append("detection messages %r not once on the task's standard error" % EXPECTED_MESSAGES)
    for text in FAILED_DETECTION:
        if text in run.stderr:
            problems.append("%r on the task's standard error" % text)
    return problems


def client_home_left_empty(run: Run) -> List[str]:
    """Nothing the task or the runtimes it loads wrote stays in the home of
    the account the client runs as."""
    return run.client_home.check(run)
