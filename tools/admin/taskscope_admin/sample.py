"""--sample N: N hosts per period, shared among platforms in proportion to
the active fleet, drawn at random within each platform, and never the same
host twice before every active host of its platform has had its turn. A
platform's turn (its cycle) starts at a time kept in the database: a host
sent a task since then has had its turn."""

import random
from typing import Dict, List, Set


def allocate(n: int, fleet: Dict[str, int]) -> Dict[str, int]:
    """n split in proportion to each platform's hosts, by largest remainder
    (ties to the larger platform, then by name), never more than it has."""
    total = sum(fleet.values())
    if n <= 0 or total == 0:
        return {p: 0 for p in fleet}
    exact = {p: n * c / total for p, c in fleet.items()}
    share = {p: int(x) for p, x in exact.items()}
    left = n - sum(share.values())
    for p in sorted(fleet, key=lambda p: (share[p] - exact[p], -fleet[p], p))[:left]:
        share[p] += 1
    return {p: min(share[p], fleet[p]) for p in fleet}


def draw(quota: Dict[str, int], ready: Dict[str, List[int]], last_sent: Dict[int, int],
         cycle_start: Dict[str, int], now: int, rng: random.Random) -> (List[int], Dict[str, int]):
    """The hosts to send, and the platforms whose cycle starts again now.
    ready: per platform, the hosts that may be sent a task in this round."""
    chosen: List[int] = []
    restarted: Dict[str, int] = {}
    for platform in sorted(quota):
        want = quota[platform]
        hosts = sorted(ready.get(platform, []))
        if want <= 0 or not hosts:
            continue
        start = cycle_start.get(platform, 0)
        fresh = [h for h in hosts if last_sent.get(h, 0) < start or last_sent.get(h, 0) == 0]
        if len(fresh) >= want:
            chosen += rng.sample(fresh, want)
            continue
        # Every host of the platform has had its turn: a new cycle begins
        # with the ones not had yet, then the rest, drawn again.
        taken: Set[int] = set(fresh)
        rest = [h for h in hosts if h not in taken]
        chosen += fresh + rng.sample(rest, min(want - len(fresh), len(rest)))
        restarted[platform] = now
    return sorted(chosen), restarted
