"""Which hosts can run the task. BOINC keeps no platform for a host: the
client names its platforms in each scheduler request and the server keeps
only what the host reports of itself (operating system, processor) and the
app versions it was sent (host_app_version). A host's platforms are worked
out from both, and a host is measured only when one of them has a current
version of the task and the volunteer has not deselected the application:
otherwise the scheduler refuses its targeted job at every request, for ever
(sched_assign.cpp, send_assigned_job)."""

import re
from dataclasses import dataclass, field
from typing import List, Optional, Set

X86_VENDORS = ("GenuineIntel", "AuthenticAMD", "HygonGenuine", "CentaurHauls")

# What a client of each kind asks for, its own platform first (the client's
# cs_platforms.cpp and its build's alternate platform).
WINDOWS_64 = ["windows_x86_64", "windows_intelx86"]
WINDOWS_32 = ["windows_intelx86"]
LINUX_X86_64 = ["x86_64-pc-linux-gnu", "i686-pc-linux-gnu"]
LINUX_I686 = ["i686-pc-linux-gnu"]
LINUX_ARM64 = ["aarch64-unknown-linux-gnu", "arm-unknown-linux-gnueabihf"]
LINUX_ARM32 = ["arm-unknown-linux-gnueabihf"]


@dataclass
class HostFacts:
    id: int
    os_name: str = ""
    os_version: str = ""
    p_vendor: str = ""
    p_model: str = ""
    venue: str = ""
    project_prefs: str = ""
    rpc_time: int = 0                                      # its last request to the scheduler
    seen_platforms: Set[str] = field(default_factory=set)  # of app versions it was sent


def reported_platforms(h: HostFacts) -> List[str]:
    """The platforms a host's own report points to, best first; empty for
    an operating system or processor the rule does not know."""
    os_name = (h.os_name or "").strip()
    version = (h.os_version or "").lower()
    vendor = (h.p_vendor or "").strip()
    model = (h.p_model or "").lower()
    lowered = os_name.lower()
    if "windows" in lowered:
        return WINDOWS_64 if re.search(r"\bx64\b|x86_64|amd64", version) else WINDOWS_32
    if not lowered.startswith("linux"):
        return []  # Darwin, Android, FreeBSD, ...: no version of the task
    if vendor in X86_VENDORS or "intel" in model or "amd " in model:
        # A 32-bit kernel ("6.1.0-18-686-pae", "i686") runs a 32-bit client.
        return LINUX_I686 if re.search(r"(?<![\w])i?[3-6]86(?![\w])", version) else LINUX_X86_64
    if vendor.upper().startswith("ARM") or "arm" in model or "cortex" in model or "aarch64" in model:
        # The kernel's name in os_version ("6.1.0-18-arm64") tells a 64-bit
        # system; a 32-bit one may run a 64-bit kernel, so only these count.
        return LINUX_ARM64 if re.search(r"arm64|aarch64", version) else LINUX_ARM32
    return []


def platform_for(h: HostFacts, available: Set[str]) -> Optional[str]:
    """The platform of a current version the host would be sent, or None."""
    for p in sorted(h.seen_platforms) + reported_platforms(h):
        if p in available:
            return p
    return None


def describe(h: HostFacts) -> str:
    """The host's platform as reported, for the reasons a host is passed over."""
    found = reported_platforms(h)
    if found:
        return found[0]
    return (h.os_name or "unknown system").strip() or "unknown system"


def extract_venue(prefs: str, venue: str) -> str:
    """The project preferences that apply to a host of this venue (lib/parse.cpp)."""
    tag = '<venue name="%s">' % venue
    at = prefs.find(tag)
    if at >= 0:
        rest = prefs[at + len(tag):]
        end = rest.find("</venue")
        return rest if end < 0 else rest[:end]
    out, pos = [], 0
    while True:
        start = prefs.find("<venue", pos)
        if start < 0:
            out.append(prefs[pos:])
            break
        out.append(prefs[pos:start])
        end = prefs.find("</venue>", start)
        if end < 0:
            break
        pos = end + len("</venue>")
    return "".join(out)


def deselected(h: HostFacts, app_id: int) -> bool:
    """The volunteer chose applications for this host's venue and ours is
    not among them (sched_check.cpp, app_not_selected)."""
    chosen = re.findall(r"<app_id>\s*(-?\d+)", extract_venue(h.project_prefs or "", h.venue or ""))
    return bool(chosen) and str(app_id) not in chosen
