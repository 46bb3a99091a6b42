"""BOINC's update_versions publishes every version staged under apps/, of
every application, after asking; and it copies and signs the files of each
one before it asks, and stops at the first version it cannot sign. So that
only the task's new versions are published, and another application's
staged version stays as it is, update_versions runs in a view of the
project that holds nothing else under apps/: a folder where html/inc is a
real folder of links (the script leaves it with chdir("../..")), and the
rest are links to the project. The scripts find the project's config.xml
and database through their own real paths, so it is the project's."""

import os
import shutil
import tempfile
from typing import List

from .project import APP


def make_view(project, version_dirs: List[str]) -> str:
    """The view's folder (the caller removes it); version_dirs relative to
    the project, apps/taskscope/VERSION/PLATFORM__PLAN."""
    view = tempfile.mkdtemp(prefix="taskscope-versions-")
    os.chmod(view, 0o755)
    for name in os.listdir(project.dir):
        if name not in ("html", "apps"):
            os.symlink(project.path(name), os.path.join(view, name))
    html = os.path.join(view, "html")
    os.mkdir(html)
    for name in os.listdir(project.path("html")):
        if name != "inc":
            os.symlink(project.path("html", name), os.path.join(html, name))
    os.mkdir(os.path.join(html, "inc"))
    for name in os.listdir(project.path("html", "inc")):
        os.symlink(project.path("html", "inc", name), os.path.join(html, "inc", name))
    for rel in version_dirs:
        parts = rel.split(os.sep)
        assert parts[:2] == ["apps", APP] and len(parts) == 4, rel
        os.makedirs(os.path.join(view, *parts[:3]), exist_ok=True)
        os.symlink(project.path(rel), os.path.join(view, rel))
    return view


def publish(project, run_tool, version_dirs: List[str]):
    """php bin/update_versions in the view, answering yes to the versions it
    holds (the signatures are there, so it asks nothing else)."""
    if run_tool.dry_run:
        run_tool(["php", "bin/update_versions"])
        return
    view = make_view(project, version_dirs)
    try:
        run_tool(["php", "bin/update_versions"], stdin="y\n" * (4 * len(version_dirs) + 4), cwd=view)
    finally:
        shutil.rmtree(view, ignore_errors=True)
