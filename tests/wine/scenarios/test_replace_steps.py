"""The steps that follow a ReplaceFile that took the old file away and
failed (1176, 1177), run on a real disk: the new bytes are moved to the
empty name, never over a file another program put there meanwhile, and the
temporary file holding them is kept whenever they could not be put there.
replace_driver plays the failure; everything after it is Pelvane's own."""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from harness import expect_equal, scenario  # noqa: E402

NAME = "settings.ini"
BACKUP = NAME + ".backup"  # where the 1177 failures moved the old file
TEMPORARY = NAME + ".<pid>.pelvane-new"
OLD = b"viewer=old"
NEW = b"viewer=ours"
OTHER = b"viewer=another-program"


def files_in(folder):
    """Each file's bytes by name, the temporary file's process id left out."""
    return {re.sub(r"\.\d+\.pelvane-new$", ".<pid>.pelvane-new", p.name): p.read_bytes()
            for p in folder.iterdir()}


# replace_driver's mode, what the replace reported, the files after it
REPLACE_CASES = [
    ("1176-name-free", "status=Replaced name_taken=0", {NAME: NEW}),
    ("1177-name-free", "status=Replaced name_taken=0", {NAME: NEW, BACKUP: OLD}),
    ("1176-name-taken", "status=KeptAside name_taken=1", {NAME: OTHER, TEMPORARY: NEW}),
    ("1177-name-taken", "status=KeptAside name_taken=1",
     {NAME: OTHER, BACKUP: OLD, TEMPORARY: NEW}),
    # Every move of the temporary file fails: it stays, the name stays empty.
    ("1176-held", "status=KeptAside name_taken=0", {TEMPORARY: NEW}),
]


@scenario
def replace_fills_the_emptied_name_only_while_it_is_free(ctx):
    for mode, reported, after in REPLACE_CASES:
        folder = ctx.work / mode
        folder.mkdir()
        (folder / NAME).write_bytes(OLD)
        result = ctx.run(ctx.standin("replace_driver"),
                         [mode, ctx.win(folder / NAME), NEW.decode(), OTHER.decode()])
        expect_equal(result.code, 0, f"{mode}: exit code")
        lines = result.stdout.decode().splitlines()
        expect_equal(lines[:1], [reported], f"{mode}: what the replace reported")
        expect_equal(files_in(folder), after, f"{mode}: the files")
        kept = [p for p in folder.iterdir() if p.name.endswith(".pelvane-new")]
        expect_equal(lines[1:], [f"kept_at={ctx.win(p)}" for p in kept], f"{mode}: the file named")
