"""Reads the task's output file into records for the end-to-end checks.

The record checker (tools/record_check) verifies the syntax of every line;
this only splits lines into fields. The processor model is the one text
of the runs that could hold ";", so it is masked while splitting.
"""

import re
from dataclasses import dataclass, field
from typing import Dict, List, Optional

PREFIX = re.compile(r"^\d\d:\d\d:\d\d \(\d+\): ")


@dataclass
class Block:
    """The records of one process of the task: its header, then its cycles."""
    method_line: str
    header: List[str] = field(default_factory=list)
    cycles: List[int] = field(default_factory=list)
    lines: List[str] = field(default_factory=list)


class Output:
    def __init__(self, text: str, p_model: Optional[str] = None):
        self.text = text
        self.lines = text.split("\n")
        if self.lines and self.lines[-1] == "":
            self.lines.pop()
        self.p_model = p_model
        self.blocks: List[Block] = []
        for line in self.lines:
            body = PREFIX.sub("", line, count=1)
            if body != line and body.startswith("method 3;"):
                self.blocks.append(Block(line, lines=[line]))  # block_of counts every line of the file
                continue
            if not self.blocks:
                self.blocks.append(Block(""))  # records before any header: reported by the checks
            block = self.blocks[-1]
            if body != line and body.startswith("cycle"):
                block.cycles.append(int(body[5:]))
            elif not block.cycles and line.split(";")[0] in ("Longueur_wu", "Credit_cycle"):
                block.header.append(line)
            block.lines.append(line)

    def block_of(self, index: int) -> Block:
        """The process block that holds line `index` of the file."""
        for block in self.blocks:
            if index < len(block.lines):
                return block
            index -= len(block.lines)
        raise IndexError(index)

    @property
    def cycles(self) -> List[int]:
        return [c for b in self.blocks for c in b.cycles]

    def fields(self, line: str) -> List[str]:
        if self.p_model and ";" in self.p_model:
            mask = "\x00"
            return [f.replace(mask, self.p_model) for f in line.replace(self.p_model, mask).split(";")]
        return line.split(";")

    def records(self, kind: str, lines: Optional[List[str]] = None) -> List[List[str]]:
        """Records whose kind word is `kind` ("delai", "conso", "projet", "hostid"...)."""
        found = []
        for line in self.lines if lines is None else lines:
            if PREFIX.match(line) or line.startswith("Activetask\t"):
                continue
            f = self.fields(line)
            timed = len(f) > 1 and re.fullmatch(r"-?\d+", f[0]) is not None
            word = (f[1] if timed else f[0]).split("|")[0]
            if word == kind:
                found.append(f)
        return found

    def activetasks(self) -> List[str]:
        return [line.split("\t", 1)[1] for line in self.lines if line.startswith("Activetask\t")]

    def counts(self) -> Dict[str, int]:
        counts: Dict[str, int] = {}
        for line in self.lines:
            if PREFIX.match(line):
                kind = "cycle" if "cycle" in line else "method 3"
            elif line.startswith("Activetask\t"):
                kind = "Activetask"
            else:
                f = self.fields(line)
                timed = len(f) > 1 and re.fullmatch(r"-?\d+", f[0]) is not None
                kind = (f[1] if timed else f[0]).split("|")[0]
            counts[kind] = counts.get(kind, 0) + 1
        return counts
