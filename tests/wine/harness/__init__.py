"""The Wine test harness: a private prefix, stand-ins and scenarios.

Scenario modules (tests/wine/scenarios/test_*.py) import from here:

    from harness import scenario, expect, expect_equal, wait_for, logs, versioninfo
"""

from . import logs, versioninfo
from .context import Context
from .errors import ScenarioFailure, expect, expect_equal, wait_for
from .processes import RunResult
from .scenario import scenario
from .standins import DialogAnswerer, Host
from .wine import Prefix

__all__ = ["Context", "DialogAnswerer", "Host", "Prefix", "RunResult", "ScenarioFailure",
           "expect", "expect_equal", "logs", "scenario", "versioninfo", "wait_for"]
