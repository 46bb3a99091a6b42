"""The values of options that end on the task's command line (-c, -n) or in
the periodic round's (--every, --sample), checked when the command line is
read: a value the task or the round cannot take is refused (exit status 2)
before anything is sent or changed."""

import argparse
import math


def _whole(text: str, what: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%s: give %s" % (text, what))
    if value < 1:
        raise argparse.ArgumentTypeError("%s: give %s" % (text, what))
    return value


def cycles(text: str) -> int:
    return _whole(text, "a whole number of cycles, 1 or more")


def seconds(text: str) -> int:
    # The task reads -c as whole seconds (atoi): 0.5 would run its cycles
    # back to back against a deadline made for half-second ones.
    return _whole(text, "whole seconds, 1 or more")


def hosts(text: str) -> int:
    return _whole(text, "a number of hosts, 1 or more")


def hosts_or_all(text: str) -> int:
    """install --sample: 0 is every active host."""
    return 0 if text.strip() == "0" else _whole(text, "a number of hosts, 1 or more, or 0 for every active host")


def _days(text: str, zero: bool) -> float:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not math.isfinite(value) or value < 0 or (value == 0 and not zero):
        raise argparse.ArgumentTypeError("%s: give a number of days, %s" % (text, "0 or more" if zero else "more than 0"))
    return value


def days(text: str) -> float:
    return _days(text, zero=False)


def period_days(text: str) -> float:
    """install --every: the periodic measure runs once a day, so a period
    is a day or more; 0 is no periodic round."""
    value = _days(text, zero=True)
    if 0 < value < 1:
        raise argparse.ArgumentTypeError("%s: give a number of days, 1 or more (the periodic measure runs once a "
                                         "day), or 0 for none" % text)
    return value
