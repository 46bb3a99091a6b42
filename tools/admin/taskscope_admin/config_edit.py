"""The edits install and uninstall make to config.xml and project.xml, each
on the text (xml_edit) and each a no-op when already made."""

from typing import List, Optional, Tuple

from . import xml_edit
from .project import APP
from .templates import DAEMONS, TASK_PREFIX


def _root(text: str, what: str):
    root = xml_edit.parse(text, what)
    return root, xml_edit.indent_unit(text, root)


def _section(text: str, name: str, what: str) -> Tuple[str, xml_edit.Element]:
    """config.xml's top-level <name> section, added when missing."""
    root, unit = _root(text, what)
    if root.child(name) is None:
        text = xml_edit.append_child(text, root, "<%s>\n</%s>" % (name, name), unit)
        root, unit = _root(text, what)
    return text, root.child(name)


def set_option(text: str, name: str, value: str) -> str:
    """<config><name>value</name></config>."""
    root, unit = _root(text, "config.xml")
    config = root.child("config")
    el = config.child(name)
    if el is None:
        return xml_edit.append_child(text, config, xml_edit.element(name, value, unit), unit)
    if xml_edit.value(text, el) == value:
        return text
    return xml_edit.set_value(text, el, value)


def _cmds(text: str, section: Optional[xml_edit.Element], kind: str) -> List[Tuple[xml_edit.Element, str]]:
    if section is None:
        return []
    return [(el, xml_edit.value(text, el.child("cmd")) or "") for el in section.all(kind)]


def _entry(text: str, kind: str, match) -> Optional[xml_edit.Element]:
    """The first <daemon> or <task> whose command matches."""
    section = xml_edit.parse(text, "config.xml").child(kind + "s")
    return next((el for el, cmd in _cmds(text, section, kind) if match(cmd)), None)


def _set_children(text: str, kind: str, match, wanted: List[Tuple[str, str]]) -> str:
    """The entry's children brought to the wanted values, one edit at a
    time (each edit moves the text after it), missing ones appended."""
    for name, value in wanted:
        el = _entry(text, kind, match)
        unit = _root(text, "config.xml")[1]
        child = el.child(name)
        if child is None:
            text = xml_edit.append_child(text, el, xml_edit.element(name, value, unit), unit)
        elif xml_edit.value(text, child) != value:
            text = xml_edit.set_value(text, child, value)
    return text


def add_daemons(text: str) -> str:
    """install's daemons, each with its own log, pid and lock file; an entry
    of an earlier install gets them too."""
    for daemon in DAEMONS:
        text, daemons = _section(text, "daemons", "config.xml")
        match = lambda cmd, d=daemon: cmd == d.cmd  # noqa: E731
        if _entry(text, "daemon", match) is None:
            unit = _root(text, "config.xml")[1]
            text = xml_edit.append_child(text, daemons, xml_edit.element(
                "daemon", [xml_edit.element("cmd", daemon.cmd, unit)], unit), unit)
        text = _set_children(text, "daemon", match, daemon.files)
    return text


def set_task(text: str, cmd: str, period: str, output: str) -> str:
    """One periodic job per command (the first word after taskscope-admin):
    added, or brought up to date, with its own output and lock file."""
    key = _task_key(cmd)
    match = lambda existing: _task_key(existing) == key  # noqa: E731
    text, tasks = _section(text, "tasks", "config.xml")
    if _entry(text, "task", match) is None:
        unit = _root(text, "config.xml")[1]
        body = [xml_edit.element("cmd", cmd, unit), xml_edit.element("period", period, unit),
                xml_edit.element("output", output, unit), xml_edit.element("disabled", "0", unit)]
        text = xml_edit.append_child(text, tasks, xml_edit.element("task", body, unit), unit)
    return _set_children(text, "task", match, [("cmd", cmd), ("period", period), ("output", output),
                                               ("lock_file", output + ".lock")])


def _task_key(cmd: str) -> str:
    return " ".join(cmd.split()[:2])


def task_command(text: str, cmd_start: str) -> Optional[str]:
    """The command of the periodic job that starts with these two words
    ("taskscope-admin measure"), or None."""
    el = _entry(text, "task", lambda existing: _task_key(existing) == cmd_start)
    return xml_edit.value(text, el.child("cmd")) if el is not None else None


def remove_task(text: str, cmd_start: str) -> str:
    el = _entry(text, "task", lambda existing: _task_key(existing) == cmd_start)
    return text if el is None else xml_edit.remove(text, el)


def ours(text: str) -> Tuple[List[str], List[str]]:
    """The commands of the daemons and periodic jobs install added that
    config.xml holds."""
    root = xml_edit.parse(text, "config.xml")
    daemons = [cmd for _, cmd in _cmds(text, root.child("daemons"), "daemon") if cmd in [d.cmd for d in DAEMONS]]
    tasks = [cmd for _, cmd in _cmds(text, root.child("tasks"), "task") if cmd.startswith(TASK_PREFIX)]
    return daemons, tasks


def remove_ours(text: str) -> str:
    """config.xml without the daemons and periodic jobs install added."""
    while True:
        root = xml_edit.parse(text, "config.xml")
        ours = [el for el, cmd in _cmds(text, root.child("daemons"), "daemon") if cmd in [d.cmd for d in DAEMONS]]
        ours += [el for el, cmd in _cmds(text, root.child("tasks"), "task") if cmd.startswith(TASK_PREFIX)]
        if not ours:
            return text
        text = xml_edit.remove(text, ours[0])


def add_app(text: str) -> str:
    root, unit = _root(text, "project.xml")
    if any(xml_edit.value(text, el.child("name")) == APP for el in root.all("app")):
        return text
    body = [xml_edit.element("name", APP, unit), xml_edit.element("user_friendly_name", APP, unit),
            xml_edit.element("non_cpu_intensive", "1", unit)]
    return _after_last(text, root, "app", xml_edit.element("app", body, unit), unit)


def platforms(text: str) -> List[str]:
    root = xml_edit.parse(text, "project.xml")
    return [xml_edit.value(text, el.child("name")) for el in root.all("platform")]


def add_platform(text: str, name: str, friendly: str) -> str:
    if name in platforms(text):
        return text
    root, unit = _root(text, "project.xml")
    body = [xml_edit.element("name", name, unit), xml_edit.element("user_friendly_name", friendly, unit)]
    return _after_last(text, root, "platform", xml_edit.element("platform", body, unit), unit)


def _after_last(text: str, root: xml_edit.Element, kind: str, snippet: str, unit: str) -> str:
    """The snippet after the last element of its kind (the file's own
    grouping), or at the end of the document."""
    same = root.all(kind)
    if not same:
        return xml_edit.append_child(text, root, snippet, unit)
    last = same[-1]
    indent = xml_edit.indent_of(text, last.start)
    return text[:last.end] + "\n" + indent + snippet.replace("\n", "\n" + indent) + text[last.end:]
