#!/usr/bin/env python3
"""Checks of the harness's own rules that need no Wine: how the 32-bit
answer is read and handed down, and which runs it skips. A skip must never
pass for a success, and a machine that runs 32-bit programs must skip
nothing.

    python3 tests/wine/harness_test.py
"""

import os
import sys
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import bits  # noqa: E402
from harness.scenario import FAILED, PASSED, SKIPPED, Scenario, run_scenario  # noqa: E402

CAN = bits.Support(True, "test")
CANNOT = bits.Support(False, "no 32-bit here")


class HandedDownAnswer(unittest.TestCase):
    def test_values(self):
        cases = [("yes", True, None), ("YES", True, None),
                 ("no", False, "forced by PELVANE_32BIT=no"),
                 ("no: the kernel says so", False, "the kernel says so")]
        for value, can, why in cases:
            with self.subTest(value=value), mock.patch.dict(os.environ, {bits.ENV: value}):
                answer = bits.support()
                self.assertEqual(answer.can, can)
                if why:
                    self.assertEqual(answer.why, why)

    def test_round_trip(self):
        for answer in (CAN, CANNOT):
            with self.subTest(answer=answer), \
                    mock.patch.dict(os.environ, {bits.ENV: bits.env_value(answer)}):
                self.assertEqual(bits.support().can, answer.can)
                if not answer.can:
                    self.assertEqual(bits.support().why, answer.why)

    def test_unreadable_value_is_probed_not_trusted(self):
        with mock.patch.dict(os.environ, {bits.ENV: "maybe"}), \
                mock.patch.object(bits, "_probe", return_value=CANNOT) as probe:
            self.assertEqual(bits.support(), CANNOT)
            probe.assert_called_once()


class SkipRule(unittest.TestCase):
    """run_scenario with a scenario that records whether it ran."""

    def run_one(self, arch, support, needs_32bit=False, fails=False):
        ran = []

        def body(ctx):
            ran.append(ctx.arch)
            assert not fails, "the scenario's own failure"

        entry = Scenario("probe", body, ("i686", "x86_64"), "C.UTF-8", __name__, needs_32bit)
        context = mock.MagicMock()
        context.arch = arch
        with mock.patch("harness.scenario.Context", return_value=context), \
                mock.patch("harness.scenario._generated_locales", return_value={"c.utf8"}):
            outcome = run_scenario(entry, None, Path("/nonexistent"), arch, Path("/nonexistent"),
                                   support)
        return outcome, ran

    def test_table(self):
        cases = [  # arch, support, needs_32bit, status, ran
            ("i686", CANNOT, False, SKIPPED, False),
            ("x86_64", CANNOT, True, SKIPPED, False),
            ("x86_64", CANNOT, False, PASSED, True),
            ("i686", CAN, False, PASSED, True),
            ("x86_64", CAN, True, PASSED, True),
        ]
        for arch, support, needs, status, ran in cases:
            with self.subTest(arch=arch, can=support.can, needs_32bit=needs):
                outcome, runs = self.run_one(arch, support, needs)
                self.assertEqual(outcome.status, status)
                self.assertEqual(bool(runs), ran)
                if status == SKIPPED:
                    self.assertIn(support.why, outcome.reason)

    def test_failure_is_not_hidden_as_a_skip(self):
        outcome, _ = self.run_one("x86_64", CANNOT, fails=True)
        self.assertEqual(outcome.status, FAILED)


if __name__ == "__main__":
    unittest.main()
