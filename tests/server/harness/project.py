"""A BOINC project made with the server's own tools, as an administrator
makes one: make_project, the applications added with xadd and their
versions with update_versions (signed with the project's code-signing key),
work created with create_work, the daemons started with bin/start.
Everything is driven from the project's directory; the daemons are stopped
by the pids bin/start wrote.
"""

import os
import re
import secrets
import shutil
import socket
import subprocess
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from typing import Dict, List, Optional

from sandbox import PLATFORM
from services import MariaDB, run_logged, stop_pid

WEB_USER = "www-data"
# The server's Python scripts need Debian's python3, with its MySQLdb module,
# ahead of any other on PATH.
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


def project_env() -> Dict[str, str]:
    return dict(os.environ, PATH=SYSTEM_PATH + ":" + os.environ.get("PATH", ""), USER="root")


@dataclass
class App:
    name: str
    friendly_name: str
    version: str                # "1.00"
    files: Dict[str, str]       # name in the version's directory -> source path
    non_cpu_intensive: bool = False
    plan_class: str = ""
    output_bytes: int = 1_000_000

    @property
    def version_dir(self) -> str:
        platform = PLATFORM + ("__" + self.plan_class if self.plan_class else "")
        return os.path.join("apps", self.name, self.version, platform)


class Project:
    def __init__(self, root: str, boinc_src: str, db: MariaDB, url_host: str, name: str = "scope"):
        self.parent = root
        self.name = name
        self.dir = os.path.join(root, "projects", name)
        self.boinc_src = boinc_src
        self.db = db
        self.db_name = name
        self.url_base = "http://%s/" % url_host
        self.master_url = self.url_base + name + "/"
        self.scheduler_url = self.url_base + name + "_cgi/cgi"
        # bin/start runs the daemons of the host whose name is config.xml's <host>.
        self.host = socket.gethostname().split(".")[0]
        self.log = os.path.join(root, "project-setup.log")
        self.apps: List[App] = []

    def path(self, *names) -> str:
        return os.path.join(self.dir, *names)

    def run(self, *command, stdin: Optional[str] = None):
        return run_logged(list(command), self.log, cwd=self.dir, input=stdin, text=True, env=project_env())

    # ---- making the project -------------------------------------------

    def make(self):
        password = secrets.token_hex(16)
        self.db.create_user(self.name, password, self.db_name)
        run_logged(["python3", "make_project", "--no_query", "--project_root", self.dir,
                    "--project_host", self.host, "--url_base", self.url_base,
                    "--db_host", "127.0.0.1:%d" % self.db.port, "--db_name", self.db_name,
                    "--db_user", self.name, "--db_passwd", password,
                    self.name, "Taskscope test"],
                   self.log, cwd=os.path.join(self.boinc_src, "tools"), env=project_env())
        self._fix_scheduler_link()
        self._give_web_server_access()

    def _fix_scheduler_link(self):
        """make_project of 7.20.5 writes the word "url" where the scheduler's
        address belongs; clients find the scheduler through this file."""
        with open(self.path("html", "user", "schedulers.txt"), "w") as f:
            f.write('<!-- <scheduler>%s</scheduler> -->\n<link rel="boinc_scheduler" href="%s">\n'
                    % (self.scheduler_url, self.scheduler_url))

    def _give_web_server_access(self):
        """The web server's user reads the project as its group (html/inc is
        2770) and writes uploads, logs and the page cache; the private keys
        stay the owner's."""
        subprocess.run(["chgrp", "-R", WEB_USER, self.dir], check=True)
        subprocess.run(["chmod", "-R", "g+rX", self.dir], check=True)
        for d in ["upload", "log_" + self.host, os.path.join("html", "cache")]:
            subprocess.run(["chmod", "-R", "g+rwXs", self.path(d)], check=True)
        for key in os.listdir(self.path("keys")):
            if key.endswith("_private"):
                os.chmod(self.path("keys", key), 0o600)
        os.chmod(self.parent, 0o755)

    def httpd_conf(self) -> str:
        return self.path(self.name + ".httpd.conf")

    # ---- configuration --------------------------------------------------

    def add_daemons(self, commands: List[str]):
        tree = ET.parse(self.path("config.xml"))
        daemons = tree.getroot().find("daemons")
        for command in commands:
            ET.SubElement(ET.SubElement(daemons, "daemon"), "cmd").text = command
        tree.write(self.path("config.xml"))

    def set_options(self, options: Dict[str, str]):
        tree = ET.parse(self.path("config.xml"))
        config = tree.getroot().find("config")
        for name, value in options.items():
            node = config.find(name)
            if node is None:
                node = ET.SubElement(config, name)
            node.text = value
        tree.write(self.path("config.xml"))

    def install_tool(self, source: str, name: Optional[str] = None):
        """A program the daemons call: script_validator and script_assimilator
        run ../bin/NAME."""
        target = self.path("bin", name or os.path.basename(source))
        shutil.copyfile(source, target)
        os.chmod(target, 0o755)

    # ---- applications ---------------------------------------------------

    def add_apps(self, apps: List[App]):
        """Applications through project.xml and xadd, then one version of each
        through update_versions, which signs every file with the project's
        code-signing key."""
        tree = ET.parse(self.path("project.xml"))
        for app in apps:
            node = ET.SubElement(tree.getroot(), "app")
            ET.SubElement(node, "name").text = app.name
            ET.SubElement(node, "user_friendly_name").text = app.friendly_name
            if app.non_cpu_intensive:
                ET.SubElement(node, "non_cpu_intensive").text = "1"
        tree.write(self.path("project.xml"))
        self.run("php", "bin/xadd")
        for app in apps:
            self._stage_version(app)
            self._write_templates(app)
        # update_versions asks to confirm signing on the server and each version.
        self.run("php", "bin/update_versions", stdin="y\n" * (2 * len(apps) + 2))
        self.apps.extend(apps)

    def _stage_version(self, app: App):
        """The version's directory: its files, and version.xml as given or,
        when none is, one naming the first file the main program."""
        target = self.path(app.version_dir)
        os.makedirs(target)
        for name, source in app.files.items():
            shutil.copy(source, os.path.join(target, name))
        if "version.xml" not in app.files:
            with open(os.path.join(target, "version.xml"), "w") as f:
                f.write("<version>\n  <file>\n    <physical_name>%s</physical_name>\n    <main_program/>\n"
                        "  </file>\n</version>\n" % next(iter(app.files)))

    def _write_templates(self, app: App):
        with open(self.path("templates", app.name + "_in"), "w") as f:
            f.write(INPUT_TEMPLATE)
        with open(self.path("templates", app.name + "_out"), "w") as f:
            f.write(OUTPUT_TEMPLATE % app.output_bytes)

    def create_work(self, app: App, wu_name: str, command_line: str, limits: Optional[Dict[str, float]] = None):
        """`limits`: the work unit's own rsc_fpops_est, rsc_fpops_bound,
        rsc_memory_bound and rsc_disk_bound (by those names), through a
        template of its own (create_work takes a template's figures over its
        command line's), and no second result if the first fails."""
        template = os.path.join("templates", app.name + "_in")
        if limits:
            template = os.path.join("templates", "%s_in_%s" % (app.name, wu_name))
            # One result only: a failed one is not sent again.
            text = re.sub(r"<max_(error|total|success)_results>[^<]*<", r"<max_\1_results>1<", INPUT_TEMPLATE)
            for name, value in limits.items():
                text = re.sub(r"<%s>[^<]*</%s>" % (name, name), "<%s>%f</%s>" % (name, value, name), text)
            with open(self.path(template), "w") as f:
                f.write(text)
        self.run("bin/create_work", "--appname", app.name, "--wu_name", wu_name, "--wu_template", template,
                 "--result_template", os.path.join("templates", app.name + "_out"), "--command_line", command_line)

    # ---- daemons --------------------------------------------------------

    def start(self):
        self.run("python3", "bin/start")

    def daemon_pids(self) -> List[int]:
        pid_dir = self.path("pid_" + self.host)
        pids = []
        for name in sorted(os.listdir(pid_dir)) if os.path.isdir(pid_dir) else []:
            if name.endswith(".pid"):
                try:
                    with open(os.path.join(pid_dir, name)) as f:
                        pids.append(int(f.read().strip()))
                except (OSError, ValueError):
                    continue
        return pids

    def daemons_of(self, app: str):
        """(pid, pid file) of each running daemon of this application."""
        found = []
        pid_dir = self.path("pid_" + self.host)
        for name in sorted(os.listdir(pid_dir)) if os.path.isdir(pid_dir) else []:
            try:
                with open(os.path.join(pid_dir, name)) as f:
                    pid = int(f.read().strip())
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    argv = f.read().split(b"\0")
            except (OSError, ValueError):
                continue
            if b"--app" in argv and argv[argv.index(b"--app") + 1:][:1] == [app.encode()]:
                found.append((pid, os.path.join(pid_dir, name)))
        return found

    def keep_result_files(self):
        """The file deleter leaves uploaded outputs, for the checks to read."""
        tree = ET.parse(self.path("config.xml"))
        for daemon in tree.getroot().find("daemons").iter("daemon"):
            cmd = daemon.find("cmd")
            if cmd is not None and cmd.text.split()[0] == "file_deleter":
                cmd.text += " --preserve_result_files"
        tree.write(self.path("config.xml"))

    def stop(self):
        """bin/stop, then every daemon bin/start recorded, by its pid."""
        pids = self.daemon_pids()
        if not pids:
            return
        try:
            self.run("python3", "bin/stop")
        except RuntimeError:
            pass
        for pid in pids:
            stop_pid(pid, timeout=10)

    # ---- reading the project's database ----------------------------------

    def rows(self, statement: str) -> List[List[str]]:
        return self.db.rows(statement, self.db_name)


INPUT_TEMPLATE = """<input_template>
    <workunit>
        <rsc_fpops_est>1e10</rsc_fpops_est>
        <rsc_fpops_bound>1e15</rsc_fpops_bound>
        <rsc_memory_bound>5e8</rsc_memory_bound>
        <rsc_disk_bound>1e9</rsc_disk_bound>
        <delay_bound>86400</delay_bound>
        <min_quorum>1</min_quorum>
        <target_nresults>1</target_nresults>
        <max_error_results>2</max_error_results>
        <max_total_results>3</max_total_results>
        <max_success_results>2</max_success_results>
    </workunit>
</input_template>
"""

# One output file, uploaded when the task is done, no larger than the limit.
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
"""
