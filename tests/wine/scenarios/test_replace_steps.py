"""The steps that follow a ReplaceFile that failed, run on a real disk. The
replace names a backup: 1176 then moves nothing (tried again, then given
up, the old file whole); after 1177 (the old file moved to the backup
name) the new bytes are moved to the empty name, never over a file another
program put there meanwhile, the temporary file holding them is kept
whenever they could not be put there, and the backup, holding what was
read, goes. The file an earlier run of the same process id kept aside is
never touched. replace_driver plays the failure; everything after it is
Pelvane's own."""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from harness import expect, expect_equal, scenario  # noqa: E402

NAME = "settings.ini"
TEMPORARY = NAME + ".<pid>.pelvane-new"
OLD = b"viewer=old"
NEW = b"viewer=ours"
OTHER = b"viewer=another-program"
EARLIER = b"viewer=kept-by-an-earlier-run"


def files_in(folder):
    """Each file's bytes by name, the temporary file's process id left out."""
    return {re.sub(r"\.\d+\.pelvane-new$", ".<pid>.pelvane-new", p.name): p.read_bytes()
            for p in folder.iterdir()}


# replace_driver's mode, what the replace reported, the files after it
REPLACE_CASES = [
    ("1176", "status=Unchanged name_taken=0", {NAME: OLD}),
    ("1177-name-free", "status=Replaced name_taken=0", {NAME: NEW}),
    ("1177-name-taken", "status=KeptAside name_taken=1", {NAME: OTHER, TEMPORARY: NEW}),
    # Every move of the temporary file fails: it stays, the name stays empty.
    ("1177-held", "status=KeptAside name_taken=0", {TEMPORARY: NEW}),
    # Another program saved in the instant before the ReplaceFile: the
    # backup holds its save, which is put back and edited (the edit here
    # appends the new bytes to what the file holds); nothing is left.
    ("1177-saved", "status=Replaced name_taken=0", {NAME: OTHER + NEW}),
]


@scenario
def replace_fills_the_emptied_name_only_while_it_is_free(ctx):
    for mode, reported, after in REPLACE_CASES:
        # Each mode alone, then with the settings an earlier run of this
        # process id kept aside under the name its temporary file is tried
        # under first.
        for earlier in (False, True):
            what = f"{mode}, an earlier run's file" if earlier else mode
            folder = ctx.work / (mode + ("-earlier" if earlier else ""))
            folder.mkdir()
            (folder / NAME).write_bytes(OLD)
            result = ctx.run(ctx.standin("replace_driver"),
                             [mode, ctx.win(folder / NAME), NEW.decode(), OTHER.decode()] +
                             (["--earlier", EARLIER.decode()] if earlier else []))
            expect_equal(result.code, 0, f"{what}: exit code")
            lines = result.stdout.decode().splitlines()
            if earlier:
                expect(lines and lines[-1].startswith("earlier="), f"{what}: {lines}")
                earlier_file = folder / lines.pop()[len("earlier="):].rsplit("\\", 1)[-1]
                expect(earlier_file.exists(), f"{what}: the earlier run's file is still there")
                expect_equal(earlier_file.read_bytes(), EARLIER,
                             f"{what}: the earlier run's file keeps every byte")
                earlier_file.unlink()
            expect_equal(lines[:1], [reported], f"{what}: what the replace reported")
            expect_equal(files_in(folder), after, f"{what}: the files")
            kept = [p for p in folder.iterdir() if p.name.endswith(".pelvane-new")]
            expect_equal(lines[1:], [f"kept_at={ctx.win(p)}" for p in kept],
                         f"{what}: the file named")
