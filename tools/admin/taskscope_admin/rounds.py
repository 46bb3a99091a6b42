"""A measure round as it is kept in taskscope_state and told back: what it
sent, the hosts it passed over by reason, what it tidied. measure writes
the record, status reads it; both say it in the same words."""

import json
import time
from dataclasses import asdict, dataclass, field, fields
from typing import Dict, Optional

LAST_ROUND = "last_measure"
LAST_SENDING_ROUND = "last_measure_sent"   # a later round that sent nothing keeps it

# Why a host was passed over.
NO_VERSION = "no version for its platform"
DESELECTED = "deselected the application"
IN_PERIOD = "measured in this period"
NOT_DRAWN = "not drawn for this period's sample"
AWAY = "away since its last task was made (it expired unsent)"


@dataclass
class RoundRecord:
    time: int
    sent: int
    passed: Dict[str, int] = field(default_factory=dict)      # reason -> hosts
    no_version: Dict[str, int] = field(default_factory=dict)  # reported platform -> hosts
    expired: int = 0
    removed: int = 0

    def dumps(self) -> str:
        return json.dumps(asdict(self), sort_keys=True)

    @classmethod
    def loads(cls, text: Optional[str]) -> Optional["RoundRecord"]:
        """The record kept as text; None when there is none. Keys a later
        version may add are left aside."""
        if not text:
            return None
        kept = json.loads(text)
        return cls(**{f.name: kept[f.name] for f in fields(cls) if f.name in kept})


def plural(n: int, word: str) -> str:
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def when(t: float) -> str:
    return time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(t))


def duration(seconds: float) -> str:
    """A run's length in its two largest units: "3 h", "1 h 30 min", "12 s"."""
    left = int(round(seconds))
    parts = []
    for size, unit in ((86400, "day"), (3600, "h"), (60, "min"), (1, "s")):
        if left >= size or (size == 1 and not parts):
            n, left = divmod(left, size)
            parts.append(plural(n, unit) if unit == "day" else "%d %s" % (n, unit))
    return " ".join(parts[:2])


def passed_over_lines(r: RoundRecord) -> str:
    lines = []
    for why, count in sorted(r.passed.items(), key=lambda kv: (-kv[1], kv[0])):
        detail = ""
        if why == NO_VERSION and r.no_version:
            detail = " (%s)" % ", ".join("%s %d" % (p, n) for p, n in
                                         sorted(r.no_version.items(), key=lambda kv: (-kv[1], kv[0])))
        lines.append("passed over %s: %s%s\n" % (plural(count, "host"), why, detail))
    return "".join(lines)


def round_line(label: str, r: RoundRecord) -> str:
    return "%s: %s: sent the task to %s\n" % (label, when(r.time), plural(r.sent, "host"))
