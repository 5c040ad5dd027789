"""Failures a scenario reports, and bounded waiting."""

import time
from pathlib import Path


class ScenarioFailure(Exception):
    """A scenario's check failed, or something it waited for never came."""


class HarnessFailure(ScenarioFailure):
    """A command the harness or a scenario ran to set up or to look failed:
    the run says nothing about the program under test."""

    def __init__(self, message):
        super().__init__("harness: " + message)


def wait_for(condition, timeout=15.0, what=None, interval=0.03):
    """Polls `condition` until it gives a true value and returns that value.

    `condition` is a callable or a path (then: until the file exists).
    Raises ScenarioFailure when `timeout` seconds pass first: the bound
    keeps a broken program from hanging the run, it is not a measurement.
    """
    if isinstance(condition, (str, Path)):
        path = Path(condition)
        what = what or f"file {path}"
        condition = path.exists
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise ScenarioFailure(f"gave up after {timeout:g}s waiting for {what or 'a condition'}")
        time.sleep(interval)


def expect_equal(actual, expected, what="value"):
    if actual != expected:
        raise ScenarioFailure(f"{what}: expected {expected!r}, got {actual!r}")


def expect(condition, message):
    if not condition:
        raise ScenarioFailure(message)
