"""The GPU scenario's host: a client that reports a coprocessor, and vendor
runtimes that are the tests' substitutes (tests/host/gpu/substitutes),
found through LD_LIBRARY_PATH in the client's environment as the real
libcuda.so.1, libaticalrt.so and libOpenCL.so.1 would be.

The substitutes play the scenarios below: one NVIDIA GPU that both CUDA and
OpenCL see, and an AMD one that only OpenCL sees (the CAL runtime finds
none), so the task's inventory merges the detections and says so.
"""

import os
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
