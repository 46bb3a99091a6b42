"""Edits of BOINC's XML files (config.xml, project.xml) made on the text:
an element is found by a small scanner and text is inserted, changed or
removed around it, so every other byte (comments, order, unknown elements,
whitespace) stays as it was. Nothing is written back through a serializer.
"""

import re
import xml.etree.ElementTree as ET
from typing import List, Optional
from xml.sax.saxutils import escape, unescape

from .errors import AdminError

_TOKEN = re.compile(r"<!--.*?-->|<!\[CDATA\[.*?\]\]>|<\?.*?\?>|<!.*?>|<(/?)([A-Za-z_][\w.:-]*)([^>]*?)(/?)>", re.S)


class Element:
    def __init__(self, name: str, start: int, open_end: int, parent: Optional["Element"]):
        self.name = name
        self.start = start          # the '<' of the start tag
        self.open_end = open_end    # just past the start tag's '>'
        self.close_start = open_end  # the '<' of the end tag (open_end when empty)
        self.end = open_end         # just past the end tag
        self.parent = parent
        self.children: List["Element"] = []
        self.empty = False          # <name/>

    def child(self, name: str) -> Optional["Element"]:
        return next((c for c in self.children if c.name == name), None)

    def all(self, name: str) -> List["Element"]:
        return [c for c in self.children if c.name == name]


def parse(text: str, what: str) -> Element:
    """The document's element tree with text positions; AdminError when the
    document is not well-formed XML."""
    try:
        ET.fromstring(text)
    except ET.ParseError as e:
        raise AdminError("%s does not parse: %s" % (what, e))
    top = Element("", 0, 0, None)
    current = top
    for m in _TOKEN.finditer(text):
        closing, name = m.group(1), m.group(2)
        if not name:
            continue
        if closing:
            current.close_start, current.end = m.start(), m.end()
            current = current.parent
            continue
        el = Element(name, m.start(), m.end(), current)
        current.children.append(el)
        if m.group(4):
            el.empty = True
        else:
            current = el
    return top.children[0]


def inner(text: str, el: Element) -> str:
    return text[el.open_end:el.close_start]


def value(text: str, el: Optional[Element]) -> Optional[str]:
    """An element's text content, unescaped and stripped (None for no element)."""
    if el is None:
        return None
    return unescape(inner(text, el)).strip()


def indent_of(text: str, pos: int) -> str:
    line_start = text.rfind("\n", 0, pos) + 1
    before = text[line_start:pos]
    return before if before.strip() == "" else ""


def indent_unit(text: str, root: Element) -> str:
    """The document's step of indentation, from its first nested element."""
    for el in root.children:
        for inner_el in el.children:
            step = indent_of(text, inner_el.start)[len(indent_of(text, el.start)):]
            if step.strip() == "" and step:
                return step
    return "    "


def element(name: str, body, unit: str) -> str:
    """The text of <name>...</name>: body is a string (escaped here) or a
    list of child elements' texts, each indented one step."""
    if isinstance(body, str):
        return "<%s>%s</%s>" % (name, escape(body), name)
    lines = ["<%s>" % name]
    for child in body:
        lines.extend(unit + line for line in child.split("\n"))
    lines.append("</%s>" % name)
    return "\n".join(lines)


def append_child(text: str, parent: Element, snippet: str, unit: str) -> str:
    """The text with snippet as the parent's last child, on a line of its
    own, indented like its siblings."""
    parent_indent = indent_of(text, parent.start)
    if parent.children:
        indent = indent_of(text, parent.children[-1].start)
    else:
        indent = parent_indent + unit
    body = snippet.replace("\n", "\n" + indent)
    if parent.empty:
        tag = text[parent.start:parent.open_end]
        opened = tag[:-2].rstrip() + ">"
        return (text[:parent.start] + opened + "\n" + indent + body + "\n" + parent_indent
                + "</%s>" % parent.name + text[parent.end:])
    if parent.children:
        at = parent.children[-1].end
        return text[:at] + "\n" + indent + body + text[at:]
    content = inner(text, parent)
    if "\n" in content and content.strip() == "":
        return text[:parent.open_end] + "\n" + indent + body + text[parent.open_end:]
    return (text[:parent.open_end] + content.rstrip() + "\n" + indent + body + "\n" + parent_indent
            + text[parent.close_start:])


def set_value(text: str, el: Element, new_value: str) -> str:
    return text[:el.open_end] + escape(new_value) + text[el.close_start:]


def remove(text: str, el: Element) -> str:
    """The text without the element and the line break and indentation
    before it: the reverse of append_child."""
    start = el.start
    line_start = text.rfind("\n", 0, start)
    if line_start >= 0 and text[line_start + 1:start].strip() == "":
        start = line_start
    return text[:start] + text[el.end:]
