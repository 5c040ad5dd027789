"""Reads the version resource and the manifest of a PE file straight from
its bytes, so that a scenario can work out what a host stand-in's version
resource holds without asking Windows (which is what the program under
test does), and a check can read what a built Pelvane.exe declares.
"""

import struct
from collections import namedtuple

VersionInfo = namedtuple("VersionInfo", "translations blocks fixed", defaults=(None,))
# translations: [(language, code page)] as listed in VarFileInfo
# blocks: {"041204B0": {"FileVersion": "3.1.4.159", ...}} in file order
# fixed: FixedVersion from VS_FIXEDFILEINFO, or None without one

FixedVersion = namedtuple("FixedVersion", "file product file_type")
# file, product: (major, minor, build, revision); file_type: VFT_APP is 1

RT_VERSION = 16
RT_MANIFEST = 24
_FIXED_SIGNATURE = 0xFEEF04BD


def _resource_section(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rva, size = struct.unpack_from("<II", data, directories + 2 * 8)
    if not rva:
        return None
    for i in range(sections):
        entry = optional + optional_size + 40 * i
        vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<IIII", data, entry + 8)
        if vaddr <= rva < vaddr + max(vsize, raw_size):
            return rva, vaddr, raw_ptr
    return None


def resource_bytes(data, type_id, name_id=None):
    """The bytes of the first resource of `type_id` (with `name_id`, of that
    id; any language) in the PE image `data`, or None."""
    found = _resource_section(data)
    if not found:
        return None
    root_rva, section_rva, section_raw = found
    root = root_rva - section_rva + section_raw

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, directory + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", data, directory + 16 + 8 * i)

    def first_child(directory, wanted_id=None):
        for name, offset in entries(directory):
            if wanted_id is None or name == wanted_id:
                return root + (offset & 0x7FFFFFFF), bool(offset & 0x80000000)
        return None, False

    by_type, _ = first_child(root, type_id)
    if by_type is None:
        return None
    by_name, _ = first_child(by_type, name_id)
    if by_name is None:
        return None
    leaf, is_directory = first_child(by_name)
    if is_directory:
        return None
    data_rva, size = struct.unpack_from("<II", data, leaf)
    start = data_rva - section_rva + section_raw
    return data[start:start + size]


def _align(offset):
    return (offset + 3) & ~3


def _node(block, offset):
    """(key, value, children list, end offset) of the node at `offset`."""
    length, value_length, kind = struct.unpack_from("<HHH", block, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[key_start:key_end].decode("utf-16-le")
    value_start = _align(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    value = block[value_start:value_start + value_size]
    if kind == 1:
        value = value.decode("utf-16-le").split("\0", 1)[0]
    children = []
    child = _align(value_start + value_size)
    while child < end:
        node = _node(block, child)
        children.append(node)
        child = _align(node[3])
    return key, value, children, end


def _fixed(value):
    if len(value) < 52 or struct.unpack_from("<I", value, 0)[0] != _FIXED_SIGNATURE:
        return None
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", value, 8)
    file_type = struct.unpack_from("<I", value, 36)[0]

    def parts(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return FixedVersion(parts(file_ms, file_ls), parts(product_ms, product_ls), file_type)


def read(path):
    """The VersionInfo of the PE file at `path`, or None when it has none."""
    with open(path, "rb") as f:
        block = resource_bytes(f.read(), RT_VERSION)
    if not block:
        return None
    _, root_value, children, _ = _node(block, 0)
    translations, blocks = [], {}
    for key, _, grandchildren, _ in children:
        if key == "StringFileInfo":
            for table, _, strings, _ in grandchildren:
                blocks[table] = {name: value for name, value, _, _ in strings}
        elif key == "VarFileInfo":
            for name, value, _, _ in grandchildren:
                if name == "Translation":
                    translations += [struct.unpack_from("<HH", value, i)
                                     for i in range(0, len(value) - 3, 4)]
    return VersionInfo(translations, blocks, _fixed(root_value))


def manifest(path):
    """The text of the PE file's RT_MANIFEST resource 1 (the one the loader
    reads for a process), or None when it has none."""
    with open(path, "rb") as f:
        raw = resource_bytes(f.read(), RT_MANIFEST, 1)
    if raw is None:
        return None
    return raw.decode("utf-8-sig")


def host_title(info):
    """The window title the host makes from its version resource: the
    first translation's FileVersion and LegalCopyright, empty when missing."""
    values = {}
    if info and info.translations:
        language, code_page = info.translations[0]
        wanted = f"{language:04x}{code_page:04x}".lower()
        for table, strings in info.blocks.items():
            if table.lower() == wanted:
                values = strings
    return ("Tovarin for Marsilia ver " + values.get("FileVersion", "") + " (c)" +
            values.get("LegalCopyright", ""))
