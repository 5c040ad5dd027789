"""A damaged Tovarin.exe: its version resource read by Pelvane never
crashes the run nor makes it allocate what no resource can need; the
forward search goes on without a host, as for a missing Tovarin.exe."""

import shutil
import struct

from harness import expect, expect_equal, logs, scenario
from pelvane_support import SUMATRA_KEY, host_folder, viewer_ini, write

RT_VERSION = 16


def version_leaf(data):
    """The file offset of the IMAGE_RESOURCE_DATA_ENTRY of the program's
    version resource, and the file offset its data starts at."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    rva = struct.unpack_from("<I", data, optional + (96 if magic == 0x10B else 112) + 16)[0]
    for i in range(sections):
        vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<IIII", data,
                                                             optional + optional_size + 40 * i + 8)
        if vaddr <= rva < vaddr + max(vsize, raw_size):
            break
    root = rva - vaddr + raw_ptr

    def child(directory, wanted=None):
        named, ids = struct.unpack_from("<HH", data, directory + 12)
        for k in range(named + ids):
            name, offset = struct.unpack_from("<II", data, directory + 16 + 8 * k)
            if wanted is None or name == wanted:
                return root + (offset & 0x7FFFFFFF)
        raise AssertionError("no version resource in the stand-in host")

    leaf = child(child(child(root, RT_VERSION)))
    data_rva = struct.unpack_from("<I", data, leaf)[0]
    return leaf, data_rva - vaddr + raw_ptr


def patched(data, changes):
    data = bytearray(data)
    for offset, fmt, value in changes:
        struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def sixteen_bit_program(resource_length):
    """A 16-bit (NE) program whose resource table holds one version
    resource of `resource_length` bytes (in 16-byte units)."""
    mz = bytearray(0x40)
    mz[0:2] = b"MZ"
    struct.pack_into("<I", mz, 0x3C, 0x40)
    ne = bytearray(0x40)
    ne[0:2] = b"NE"
    table = struct.pack("<HHHI", 4, 0x8010, 1, 0)
    table += struct.pack("<HHHHHH", 0x10, resource_length // 16, 0x30, 0x8001, 0, 0)
    table += struct.pack("<H", 0)
    struct.pack_into("<H", ne, 0x24, 0x40)                # resource table right after the header
    struct.pack_into("<H", ne, 0x26, 0x40 + len(table))   # resident names after it
    body = bytes(mz) + bytes(ne) + table + b"\0"
    body += b"\0" * (0x100 - len(body))
    resource = struct.pack("<HH", resource_length, 0) + b"VS_VERSION_INFO\0"
    return body + resource[:resource_length].ljust(resource_length, b"\0")


# More than any version block can need (4 x 64 KiB): a reported size
# above it is a damaged resource even when the file holds every byte of it.
MOST_VERSION_BLOCK = 4 * 0x10000


def with_resource_length(whole, length):
    """The host with its version resource `length` bytes long: the whole
    tree at its start, the file padded to hold the rest."""
    leaf, start = version_leaf(whole)
    return patched(whole, [(leaf + 4, "<I", length)]) + b"\0" * max(0, start + length - len(whole))


def reported_sizes(ctx, programs):
    """The size GetFileVersionInfoSizeA reports for each program (bytes)."""
    paths = []
    for i, program in enumerate(programs):
        path = ctx.work / f"probe{i}.exe"
        path.write_bytes(program)
        paths.append(path)
    result = ctx.run(ctx.standin("version_block_check"), ["--reported"] + [ctx.win(p) for p in paths])
    expect_equal(result.code, 0, "version_block_check --reported: exit code")
    rows = dict(line.split("\t", 1) for line in result.stdout.decode("cp1252").splitlines())
    sizes = []
    for path in paths:
        row = rows.get(ctx.win(path), "")
        expect(row.startswith("reported "), f"{path.name}: {row!r}")
        sizes.append(int(row.split()[1]))
        path.unlink()
    return sizes


def lengths_around_the_cap(ctx, whole):
    """Resource lengths whose reported size is the largest at most
    MOST_VERSION_BLOCK and the smallest above it. The system adds room of
    its own to the resource's length (under Wine 2 x length + 4; Windows
    documents no rule), so the rule is measured here, on two lengths, and
    each length found is measured again."""
    first, second = 0x1000, 0x3000
    r1, r2 = reported_sizes(ctx, [with_resource_length(whole, n) for n in (first, second)])
    expect(r2 > r1 and (r2 - r1) % (second - first) == 0,
           f"harness: the reported size does not grow with the resource's length ({r1}, {r2})")
    per_byte = (r2 - r1) // (second - first)
    offset = r1 - per_byte * first
    below = (MOST_VERSION_BLOCK - offset) // per_byte
    above = below + 1
    at_below, at_above = reported_sizes(ctx, [with_resource_length(whole, n) for n in (below, above)])
    expect(at_below <= MOST_VERSION_BLOCK < at_above,
           f"harness: lengths {below} and {above} are reported as {at_below} and {at_above}")
    return (below, at_below), (above, at_above)


def damaged_hosts(whole, above):
    leaf, start = version_leaf(whole)
    past = len(whole) - start + 0x10000
    return [
        # Only the size the system reports for it gives it away: the
        # smallest such size above the cap.
        ("a version resource inside the file, reported just above the cap",
         with_resource_length(whole, above)),
        ("a version resource reaching 64 KB past the end", patched(whole, [(leaf + 4, "<I", past)])),
        ("a version resource of 4 GB", patched(whole, [(leaf + 4, "<I", 0xFFFFFFF0)])),
        ("a version resource past the end by one byte",
         patched(whole, [(leaf + 4, "<I", len(whole) - start + 1)])),
        ("a version tree longer than its resource", patched(whole, [(start, "<H", 0xFFFF)])),
        ("StringFileInfo longer than the tree", patched(whole, [(start + 0x5C, "<H", 0x7FF0)])),
        ("a 16-bit program with a tiny version resource", sixteen_bit_program(16)),
    ]


@scenario
def damaged_host_programs_count_as_no_version_information(ctx):
    ctx.reg_delete(SUMATRA_KEY)
    folder = host_folder(ctx, ini=viewer_ini(r"C:\Program Files\SumatraPDF\SumatraPDF.exe"))
    whole = ctx.host_exe("full").read_bytes()
    (below, at_below), (above, _) = lengths_around_the_cap(ctx, whole)
    tex = write(ctx.work / "a.tex", "x")
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    checked = []
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for what, program in damaged_hosts(whole, above):
            (folder / "Tovarin.exe").write_bytes(program)
            before, sent = len(host.messages()), len(logs.dde_executes(ctx.log_dir))
            result = ctx.run(ctx.pelvane, [ctx.win(tex), "3", "1"])
            expect_equal(result.code, 0, f"{what}: exit code")
            ctx.wait_for(lambda: len(logs.dde_executes(ctx.log_dir)) > sent,
                         what=f"{what}: the forward search at the viewer")
            expect_equal(host.messages()[before:], [], f"{what}: no host, no report")
            copy = ctx.work / f"damaged{len(checked)}.exe"
            copy.write_bytes(program)
            checked.append((what, copy))
        expect_equal(answerer.dialogs(), [], "no dialog")
    # Reported at the cap or just under it: read, as any sound resource.
    at_cap = ctx.work / "at-cap.exe"
    at_cap.write_bytes(with_resource_length(whole, below))
    files = [ctx.win(path) for _, path in checked] + [ctx.win(ctx.host_exe("full")), ctx.win(at_cap)]
    result = ctx.run(ctx.standin("version_block_check"), files)
    rows = dict(line.split("\t", 1) for line in result.stdout.decode("cp1252").splitlines())
    for what, path in checked:
        expect_equal(rows.get(ctx.win(path)), "none", f"{what}: no version information")
    whole_row = rows.get(ctx.win(ctx.host_exe("full")), "")
    expect(whole_row.startswith("block "), f"the whole host is read: {whole_row!r}")
    expect_equal(rows.get(ctx.win(at_cap)), f"block {at_below}",
                 f"a resource reported as {at_below} bytes, at most the cap, is read")


@scenario
def whole_host_programs_are_read_by_the_system(ctx):
    # Every stand-in host shape, this build and the other bitness's, a DLL
    # of the system, and files with no version information.
    other = "x86_64" if ctx.arch == "i686" else "i686"
    text = write(ctx.work / "notes.txt", "no program\n")
    read = [ctx.host_exe(v) for v in ("full", "hangul", "notranslation", "twotranslations",
                                      "missingkey", "emptyvalue")]
    other_host = ctx.build_dir / other / "standins" / "hosts" / "full" / "Tovarin.exe"
    # Both bitnesses or a failure: never one of them read and counted as both.
    expect(other_host.exists(), f"the {other} build's host stand-in is missing ({other_host}): "
                                "build both (scripts/build.sh)")
    read += [ctx.pelvane, other_host]
    for f in read:
        expect(f.exists(), f"missing: {f}")
    files = [ctx.win(f) for f in read] + [r"C:\windows\system32\kernel32.dll"]
    none = [ctx.win(ctx.host_exe("noresource")), ctx.win(text), ctx.win(ctx.work / "gone.exe")]
    result = ctx.run(ctx.standin("version_block_check"), files + none)
    rows = dict(line.split("\t", 1) for line in result.stdout.decode("cp1252").splitlines())
    for name in files:
        expect(rows.get(name, "").startswith("block "), f"{name}: read: {rows.get(name)}")
    for name in none:
        expect_equal(rows.get(name), "none", f"{name}: no block")
