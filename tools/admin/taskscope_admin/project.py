"""A BOINC project directory as make_project lays it out: its paths, its
config.xml and project.xml, and how to reach its database."""

import os
import socket
from typing import Optional, Tuple

from . import xml_edit
from .errors import AdminError

APP = "taskscope"
PLAN_CLASS = "nci"
# The scheduler, daemons and tools find their programs on this path first.
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


class Project:
    def __init__(self, directory: str):
        self.dir = os.path.abspath(directory)
        for name in ("config.xml", "project.xml"):
            if not os.path.isfile(self.path(name)):
                raise AdminError("%s is not a BOINC project directory (no %s; make_project makes one)"
                                 % (directory, name))
        if not os.path.isdir(self.path("bin")):
            raise AdminError("%s is not a BOINC project directory (no bin/)" % directory)
        self.config_text = self.read("config.xml")
        self.config = xml_edit.parse(self.config_text, self.path("config.xml"))
        self.project_text = self.read("project.xml")
        self.project_xml = xml_edit.parse(self.project_text, self.path("project.xml"))
        if self.config.child("config") is None:
            raise AdminError("%s has no <config> element" % self.path("config.xml"))

    def path(self, *names: str) -> str:
        return os.path.join(self.dir, *names)

    def exists(self, *names: str) -> bool:
        return os.path.exists(self.path(*names))

    def read(self, name: str) -> str:
        with open(self.path(name), encoding="utf-8") as f:
            return f.read()

    def option(self, name: str) -> Optional[str]:
        return xml_edit.value(self.config_text, self.config.child("config").child(name))

    @property
    def host(self) -> str:
        """The host bin/start runs daemons for: config.xml's <host>."""
        return self.option("host") or socket.gethostname().split(".")[0]

    def db_params(self) -> Tuple[str, int, str, str, str]:
        host = self.option("db_host") or "localhost"
        port = 3306
        if ":" in host:
            host, port_text = host.rsplit(":", 1)
            if not port_text.isdigit() or not 0 < int(port_text) < 65536:
                raise AdminError("config.xml's <db_host> %s has no valid port after ':'" % self.option("db_host"))
            port = int(port_text)
        return host, port, self.option("db_name") or "", self.option("db_user") or "", self.option("db_passwd") or ""

    def env(self) -> dict:
        """BOINC's Python and PHP scripts need Debian's interpreters (and
        MySQLdb) ahead of any other on PATH."""
        return dict(os.environ, PATH=SYSTEM_PATH + ":" + os.environ.get("PATH", ""))

    def running(self) -> bool:
        """Whether bin/start left the project in its enabled mode."""
        state = self.path("run_state_%s.xml" % self.host)
        if not os.path.exists(state):
            return False
        with open(state) as f:
            text = f.read()
        try:
            root = xml_edit.parse(text, state)
        except AdminError:
            return False
        found = [el for el in _walk(root) if el.name == "enabled"]
        return bool(found) and xml_edit.value(text, found[0]) == "1"


def _walk(el):
    yield el
    for c in el.children:
        yield from _walk(c)
