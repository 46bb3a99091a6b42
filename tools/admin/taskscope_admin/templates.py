"""What install writes for the application: the work unit's input and
output templates and the daemons' and periodic jobs' command lines."""

import shlex
from typing import Optional, Tuple

from .project import APP

# The run's own bounds come from measure's create_work call (delay bound,
# quorum); a bound written here would override them.
INPUT_TEMPLATE = """<input_template>
    <workunit>
        <rsc_fpops_est>1e10</rsc_fpops_est>
        <rsc_fpops_bound>1e15</rsc_fpops_bound>
        <rsc_memory_bound>5e8</rsc_memory_bound>
        <rsc_disk_bound>1e9</rsc_disk_bound>
    </workunit>
</input_template>
"""

# One output, uploaded when the task ends and large enough for a long run on
# a busy host. Not sticky: once the result is reported the client deletes
# it, so nothing of the task stays on a volunteer's host.
OUTPUT_LIMIT = 100_000_000
OUTPUT_TEMPLATE = """<output_template>
    <file_info>
        <name><OUTFILE_0/></name>
        <generated_locally/>
        <upload_when_present/>
        <max_nbytes>%d</max_nbytes>
        <url><UPLOAD_URL/></url>
    </file_info>
    <result>
        <file_ref>
            <file_name><OUTFILE_0/></file_name>
            <open_name>out</open_name>
        </file_ref>
    </result>
</output_template>
""" % OUTPUT_LIMIT

INPUT_TEMPLATE_NAME = "templates/%s_in" % APP
OUTPUT_TEMPLATE_NAME = "templates/%s_out" % APP


class Daemon:
    """A daemon install adds, with its own log, pid and lock files: bin/start
    names them after the program otherwise, so another application's
    script_validator or script_assimilator would share them (one of the two
    never starting, "already running")."""

    def __init__(self, name: str, cmd: str):
        self.name = name
        self.cmd = cmd
        self.program = cmd.split()[0]

    @property
    def files(self):
        """config.xml's elements that name the daemon's files."""
        return [("output", self.name + ".log"), ("pid_file", self.name + ".pid"), ("lock_file", self.name + ".lock")]


DAEMONS = [
    Daemon("taskscope_validator",
           'script_validator -d 3 --app %s --init_script "record_check files"' % APP),
    Daemon("taskscope_assimilator",
           'script_assimilator -d 3 --app %s --script "taskscope_assimilate wu_id files"' % APP),
]
ASSIMILATOR_LOG = DAEMONS[1].name + ".log"

# Periodic jobs: bin/start --cron runs each <cmd> from tmp_<host>/ with bin/
# first on PATH, so the project is named by its absolute path.
TASK_PREFIX = "taskscope-admin "
MEASURE_TASK = TASK_PREFIX + "measure"
PUBLISH_TASK = TASK_PREFIX + "publish"
DEFAULT_EVERY = 7.0


def measure_task(project_dir: str, every_days: float, sample: Optional[int] = None) -> str:
    cmd = "%s %s --every %g" % (MEASURE_TASK, shlex.quote(project_dir), every_days)
    return cmd + (" --sample %d" % sample if sample else "")


def measure_task_options(cmd: str) -> Tuple[Optional[float], Optional[int]]:
    """(--every, --sample) of a periodic measure's command, as measure_task
    wrote them; None for one it lacks or cannot read."""
    words = shlex.split(cmd)

    def after(option, kind):
        try:
            return kind(words[words.index(option) + 1])
        except (ValueError, IndexError):
            return None
    return after("--every", float), after("--sample", int)


def publish_task(project_dir: str) -> str:
    return "%s %s" % (PUBLISH_TASK, shlex.quote(project_dir))
