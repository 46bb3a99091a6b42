"""--sample N: N hosts per period, shared among platforms in proportion to
the active fleet, drawn at random within each platform, and never the same
host twice before every active host of its platform has had its turn. A
platform's turn (its cycle) starts at a time kept in the database: a host
sent a task since then has had its turn."""

import random
from typing import Dict, List, Tuple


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
         cycle_start: Dict[str, int], now: int, rng: random.Random) -> Tuple[Dict[int, int], Dict[str, int]]:
    """The hosts to send, each with the time to record for it, and the
    platforms whose cycle starts again now. ready: per platform, the hosts
    that may be sent a task in this round."""
    chosen: Dict[int, int] = {}
    restarted: Dict[str, int] = {}
    for platform in sorted(quota):
        want = quota[platform]
        hosts = sorted(ready.get(platform, []))
        if want <= 0 or not hosts:
            continue
        start = cycle_start.get(platform, 0)
        fresh = [h for h in hosts if last_sent.get(h, 0) < start or h not in last_sent]
        if len(fresh) >= want:
            chosen.update((h, now) for h in rng.sample(fresh, want))
            continue
        # Every other host of the platform has had its turn: these end the
        # cycle (recorded just before it), and a new one begins now with
        # hosts drawn from the rest.
        chosen.update((h, now - 1) for h in fresh)
        rest = [h for h in hosts if h not in chosen]
        chosen.update((h, now) for h in rng.sample(rest, min(want - len(fresh), len(rest))))
        restarted[platform] = now
    return chosen, restarted
