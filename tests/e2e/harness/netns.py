"""Runs the caller inside a private network and mount namespace.

Only loopback exists there, made-up project host names resolve to
127.0.0.1 through a hosts file bind-mounted over the system's, and nothing
can leave the machine. Needs root (unshare --net --mount).
"""

import fcntl
import os
import socket
import struct
import subprocess
import sys
import tempfile

_MARK = "TASKSCOPE_E2E_NETNS"
SKIP = 77  # CTest's SKIP_RETURN_CODE for the e2e tests


def enter(host_names):
    """Re-executes this script under unshare unless already inside; inside,
    brings lo up and maps host_names to 127.0.0.1. Returns only inside."""
    if os.environ.get(_MARK) != "1":
        if os.geteuid() != 0:
            print("e2e: needs root for a private network namespace; skipped", flush=True)
            sys.exit(SKIP)
        env = dict(os.environ, **{_MARK: "1"})
        argv = ["unshare", "--net", "--mount", "--", sys.executable] + sys.argv
        try:
            sys.exit(subprocess.call(argv, env=env))
        except KeyboardInterrupt:
            sys.exit(130)
    loopback_up()
    _map_hosts(host_names)


def loopback_up():
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        ifreq = struct.pack("16sH14s", b"lo", 0, b"")
        flags = struct.unpack("16sH14s", fcntl.ioctl(s.fileno(), SIOCGIFFLAGS, ifreq))[1]
        fcntl.ioctl(s.fileno(), SIOCSIFFLAGS, struct.pack("16sH14s", b"lo", flags | IFF_UP, b""))


def _map_hosts(host_names):
    fd, path = tempfile.mkstemp(prefix="e2e_hosts_")
    with os.fdopen(fd, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost ip6-localhost\n")
        for name in host_names:
            f.write("127.0.0.1 %s\n" % name)
    os.chmod(path, 0o644)
    # The mount namespace is private (unshare's default propagation), so
    # the system's /etc/hosts is untouched outside.
    subprocess.run(["mount", "--bind", path, "/etc/hosts"], check=True)
