"""Release packages in a folder: taskscope_<version>_<platform>/, each one
application version (the program, version.xml, app_info.xml for hosts on
the anonymous platform)."""

import os
import re
from dataclasses import dataclass
from typing import Dict, List

from .errors import AdminError

_NAME = re.compile(r"^taskscope_(\d+)\.(\d+)_([A-Za-z0-9_.-]+)$")
# Names for platforms a project may not have yet.
FRIENDLY = {
    "x86_64-pc-linux-gnu": "Linux running on an AMD x86_64 or Intel EM64T CPU",
    "aarch64-unknown-linux-gnu": "Linux running on 64-bit ARM",
    "arm-unknown-linux-gnueabihf": "Linux running on ARM hard-float",
    "windows_x86_64": "Microsoft Windows running on an AMD x86_64 or Intel EM64T CPU",
}


@dataclass
class Package:
    dir: str
    version: str        # "1.00"
    version_num: int    # 100
    platform: str

    def files(self) -> List[str]:
        """What goes into the project's version directory: everything but
        app_info.xml and signatures made elsewhere."""
        return sorted(n for n in os.listdir(self.dir)
                      if n != "app_info.xml" and not n.endswith(".sig") and os.path.isfile(os.path.join(self.dir, n)))

    def version_dir(self, app: str, plan_class: str) -> str:
        return os.path.join("apps", app, self.version, "%s__%s" % (self.platform, plan_class))


def find(folder: str) -> List[Package]:
    """The newest package of each platform in the folder."""
    if not os.path.isdir(folder):
        raise AdminError("--packages %s: no such directory" % folder)
    if _NAME.match(os.path.basename(os.path.normpath(folder))):
        raise AdminError("--packages %s is one package; give the folder that holds the packages: --packages %s"
                         % (folder, os.path.dirname(os.path.abspath(folder))))
    newest: Dict[str, Package] = {}
    for name in sorted(os.listdir(folder)):
        m = _NAME.match(name)
        path = os.path.join(folder, name)
        if not m or not os.path.isfile(os.path.join(path, "version.xml")):
            continue
        major, minor = int(m.group(1)), int(m.group(2))
        p = Package(path, "%d.%s" % (major, m.group(2)), major * 100 + minor, m.group(3))
        if p.platform not in newest or newest[p.platform].version_num < p.version_num:
            newest[p.platform] = p
    if not newest:
        raise AdminError("--packages %s holds no package (folders taskscope_<version>_<platform>/ with a "
                         "version.xml, as scripts/release.sh makes them in dist/)" % folder)
    return [newest[k] for k in sorted(newest)]
