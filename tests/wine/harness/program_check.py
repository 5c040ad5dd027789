"""Reads a built Pelvane.exe back and checks what it declares to Windows:
its version resource says what the project says (CMakeLists.txt's project
version, LICENSE's copyright and licence), and its manifest holds what the
program needs and none of what it must not declare. Needs no Wine, so it
checks the i686 build on any machine.

    program_check.py [--build-dir build] [--arch i686 --arch x86_64] [--show]
    program_check.py --exe path/Pelvane.exe [--remove-on-failure]

Prints `ok` or `FAIL` with the reasons per program; exits 1 when any fails.
The build runs the second form on every Pelvane.exe it links.
"""

import argparse
import re
import sys
import xml.etree.ElementTree as ElementTree
from collections import namedtuple
from pathlib import Path

if __package__ in (None, ""):
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import versioninfo  # noqa: E402

SOURCE_DIR = Path(__file__).resolve().parents[3]
ARCHS = ("i686", "x86_64")

Expected = namedtuple("Expected", "version authors copyright licence")

TRANSLATION = (0x0409, 1200)  # U.S. English, UTF-16: the usual block "040904B0"
VFT_APP = 1

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
COMMON_CONTROLS = {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                   "version": "6.0.0.0", "publicKeyToken": "6595b64144ccf1df"}
# Declaring any of these changes what the host and the stored files rely on
# (the reasons are in the manifest's source, src/front/Pelvane.manifest).
FORBIDDEN = ("trustInfo", "requestedExecutionLevel", "activeCodePage", "longPathAware")

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


def expected_from(source_dir=SOURCE_DIR):
    """What the sources say: the project version and LICENSE's lines."""
    source_dir = Path(source_dir)
    cmake = (source_dir / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(Pelvane\s+VERSION\s+(\d+\.\d+\.\d+)\b", cmake, re.M)
    if not found:
        raise ValueError("CMakeLists.txt gives no project(Pelvane VERSION x.y.z)")
    licence_lines = (source_dir / "LICENSE").read_text().splitlines()
    copyright_line = next((l for l in licence_lines if l.startswith("Copyright (c) ")), None)
    if not licence_lines or not copyright_line:
        raise ValueError("LICENSE has no licence name or no copyright line")
    authors = re.sub(r"^Copyright \(c\) \d+ ", "", copyright_line)
    return Expected(found.group(1), authors, copyright_line, licence_lines[0].strip())


def version_problems(info, expected):
    """What is wrong with a VersionInfo (versioninfo.read), as sentences."""
    if info is None:
        return ["no version resource"]
    problems = []
    numbers = tuple(int(p) for p in expected.version.split(".")) + (0,)
    if info.fixed is None:
        problems.append("no VS_FIXEDFILEINFO")
    else:
        for what, value in (("file", info.fixed.file), ("product", info.fixed.product)):
            if value != numbers:
                problems.append(f"fixed {what} version {value}, project {numbers}")
        if info.fixed.file_type != VFT_APP:
            problems.append(f"file type {info.fixed.file_type}, not VFT_APP")
    if info.translations != [TRANSLATION]:
        problems.append(f"translations {info.translations}, not [{TRANSLATION}]")
    wanted_table = "%04x%04x" % TRANSLATION
    tables = {name.lower(): strings for name, strings in info.blocks.items()}
    if list(tables) != [wanted_table]:
        problems.append(f"string tables {list(info.blocks)}, not [{wanted_table.upper()}]")
    strings = tables.get(wanted_table, {})
    exact = {
        "CompanyName": expected.authors,
        "FileVersion": expected.version,
        "InternalName": "Pelvane",
        "OriginalFilename": "Pelvane.exe",
        "ProductName": "Pelvane",
        "ProductVersion": expected.version,
    }
    for key, value in exact.items():
        if strings.get(key) != value:
            problems.append(f"{key} is {strings.get(key)!r}, not {value!r}")
    description = strings.get("FileDescription", "")
    if not description.strip() or "\n" in description:
        problems.append(f"FileDescription {description!r} is not one line")
    legal = strings.get("LegalCopyright", "")
    if not legal.startswith(expected.copyright) or expected.licence not in legal:
        problems.append(f"LegalCopyright {legal!r} does not give LICENSE's "
                        f"{expected.copyright!r} and {expected.licence!r}")
    return problems


def _local(tag):
    return tag.rsplit("}", 1)[-1]


def manifest_problems(text):
    """What is wrong with a manifest's text, as sentences."""
    if text is None:
        return ["no RT_MANIFEST resource 1"]
    try:
        root = ElementTree.fromstring(text.encode("utf-8"))
    except ElementTree.ParseError as error:
        return [f"the manifest is not well-formed XML: {error}"]
    problems = []
    if root.tag != f"{{{ASM_V1}}}assembly" or root.get("manifestVersion") != "1.0":
        problems.append("the root is not an asm.v1 assembly of manifestVersion 1.0")

    declared = {(e.get("Id") or "").lower()
                for e in root.iterfind(f"{{{COMPATIBILITY}}}compatibility/"
                                       f"{{{COMPATIBILITY}}}application/"
                                       f"{{{COMPATIBILITY}}}supportedOS")}
    for guid, name in SUPPORTED_OS.items():
        if guid not in declared:
            problems.append(f"supportedOS {name} is missing")

    settings = f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings/"
    aware = [(e.text or "").strip().lower()
             for e in root.iterfind(settings + f"{{{SETTINGS_2005}}}dpiAware")]
    if aware != ["true"]:
        problems.append(f"dpiAware is {aware}, not one 'true' (system awareness before "
                        "Windows 10 1607)")
    awareness = [[v.strip().lower() for v in (e.text or "").split(",")]
                 for e in root.iterfind(settings + f"{{{SETTINGS_2016}}}dpiAwareness")]
    if len(awareness) != 1 or awareness[0][0] != "permonitorv2" or \
            any(v != "system" for v in awareness[0][1:]):
        problems.append(f"dpiAwareness is {awareness}, not PerMonitorV2 with at most "
                        "System after it")

    for identity in root.iterfind(f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/"
                                  f"{{{ASM_V1}}}assemblyIdentity"):
        if all((identity.get(k) or "").lower() == v.lower() for k, v in COMMON_CONTROLS.items()):
            break
    else:
        problems.append("no dependency on Common Controls 6")

    for element in root.iter():
        if _local(element.tag) in FORBIDDEN:
            problems.append(f"declares {_local(element.tag)}")
    return problems


def program_problems(exe, expected):
    if not Path(exe).is_file():
        return [f"no program at {exe}"]
    return (version_problems(versioninfo.read(exe), expected) +
            manifest_problems(versioninfo.manifest(exe)))


def show(exe):
    """The Properties fields and the manifest, as the note shows them."""
    info = versioninfo.read(exe)
    print(f"{exe}:")
    if info:
        print(f"  fixed: {info.fixed}")
        print(f"  translations: {[f'{l:04x} {c}' for l, c in info.translations]}")
        for table, strings in info.blocks.items():
            for key, value in strings.items():
                print(f"  {table} {key} = {value}")
    print(versioninfo.manifest(exe))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=str(SOURCE_DIR / "build"))
    parser.add_argument("--arch", action="append", choices=ARCHS)
    parser.add_argument("--exe", help="check this one program")
    parser.add_argument("--source-dir", default=str(SOURCE_DIR))
    parser.add_argument("--remove-on-failure", action="store_true",
                        help="remove a program that fails, so that no build ships it")
    parser.add_argument("--show", action="store_true", help="also print what was read")
    options = parser.parse_args()

    expected = expected_from(options.source_dir)
    if options.exe:
        programs = [("", Path(options.exe))]
    else:
        programs = [(arch, Path(options.build_dir) / arch / "Pelvane.exe")
                    for arch in options.arch or ARCHS]
    failed = False
    for arch, exe in programs:
        label = f"{exe} [{arch}]" if arch else str(exe)
        problems = program_problems(exe, expected)
        if problems:
            failed = True
            print(f"FAIL {label}: version resource or manifest")
            for problem in problems:
                print(f"    {problem}")
            if options.remove_on_failure and exe.is_file():
                exe.unlink()
                print(f"    {exe} removed")
        elif not options.exe:
            print(f"ok {label}: version {expected.version}, manifest", flush=True)
        if options.show and exe.is_file():
            show(exe)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
