#!/usr/bin/env python3
"""Reads the resources of the built veltrix.exe as Windows does (the PE
resource tree) and checks the icon, the version block and the manifest.

    pe_resources_test.py path/to/veltrix.exe VERSION

VERSION is the build's version (the top-level project's, such as 1.0.0): the
version block must carry it as text and as the numbers VERSION.0.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b'MZ':
            raise ValueError('not an executable (no MZ header)')
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[pe:pe + 4] != b'PE\0\0':
            raise ValueError('not a PE image')
        sections, optional_size = struct.unpack_from('<H12xH', data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from('<H', data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.resource_rva, _ = struct.unpack_from('<II', data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            size, rva, raw_size, raw = struct.unpack_from('<IIII', data, table + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError('address outside every section: 0x%x' % rva)

    def resources(self):
        """{(type, name): bytes of the first language}"""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)
        found = {}

        def entries(directory):
            named, numbered = struct.unpack_from('<12xHH', self.data, base + directory)
            for i in range(named + numbered):
                key, target = struct.unpack_from('<II', self.data, base + directory + 16 + 8 * i)
                yield key, target

        for type_id, type_dir in entries(0):
            for name_id, name_dir in entries(type_dir & 0x7FFFFFFF):
                for _, leaf in entries(name_dir & 0x7FFFFFFF):
                    rva, size = struct.unpack_from('<II', self.data, base + leaf)
                    start = self.offset(rva)
                    found.setdefault((type_id, name_id), self.data[start:start + size])
        return found


def version_strings(block):
    """The StringFileInfo texts and the fixed version numbers of a VS_VERSIONINFO."""
    strings = {}

    def node(offset):
        length, value_length, kind = struct.unpack_from('<HHH', block, offset)
        end = block.index(b'\0\0', offset + 6)
        while (end - offset - 6) % 2:
            end = block.index(b'\0\0', end + 1)
        key = block[offset + 6:end].decode('utf-16-le')
        value_start = (end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        value = block[value_start:value_start + value_bytes]
        children = (value_start + value_bytes + 3) & ~3
        return key, value, kind, children, offset + length

    def walk(offset, limit, depth):
        while offset < limit:
            key, value, kind, children, end = node(offset)
            if depth == 3 and kind == 1:
                strings[key] = value.decode('utf-16-le').rstrip('\0')
            walk(children, end, depth + 1)
            offset = (end + 3) & ~3

    key, fixed, _, children, end = node(0)
    if key != 'VS_VERSION_INFO':
        raise ValueError('no VS_VERSION_INFO block')
    signature, _, ms, ls, pms, pls = struct.unpack_from('<IIIIII', fixed, 0)
    if signature != 0xFEEF04BD:
        raise ValueError('bad VS_FIXEDFILEINFO signature')
    numbers = lambda high, low: (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)
    walk(children, end, 1)
    return strings, numbers(ms, ls), numbers(pms, pls)


def main(path, release):
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    with open(path, 'rb') as exe:
        resources = PeImage(exe.read()).resources()

    icons = resources.get((RT_GROUP_ICON, 101))
    check(icons is not None, 'icon group 101 present')
    if icons:
        count = struct.unpack_from('<H', icons, 4)[0]
        sizes = sorted(icons[6 + 14 * i] or 256 for i in range(count))
        check({16, 32, 48, 256} <= set(sizes), 'icon sizes 16, 32, 48 and 256 among %s' % sizes)

    version = resources.get((RT_VERSION, 1))
    check(version is not None, 'version block present')
    if version:
        strings, file_version, product_version = version_strings(version)
        expected = {
            'FileDescription': 'Veltrix',
            'ProductName': 'Veltrix',
            'InternalName': 'veltrix',
            'OriginalFilename': 'veltrix.exe',
            'FileVersion': release,
            'ProductVersion': release,
        }
        for key, value in expected.items():
            check(strings.get(key) == value, '%s is %r (got %r)' % (key, value, strings.get(key)))
        numbers = tuple(int(part) for part in release.split('.')) + (0,)
        check(file_version == numbers, 'fixed file version %s (got %s)' % (numbers, file_version))
        check(product_version == numbers, 'fixed product version %s (got %s)' % (numbers, product_version))

    manifest = resources.get((RT_MANIFEST, 1))
    check(manifest is not None, 'manifest resource 1 present')
    if manifest:
        root = ElementTree.fromstring(manifest)
        level = [e.get('level') for e in root.iter() if e.tag.endswith('requestedExecutionLevel')]
        check(level == ['asInvoker'], 'runs as the invoking user (got %s)' % level)
        awareness = [e.text for e in root.iter() if e.tag.endswith('}dpiAwareness')]
        check(awareness == ['PerMonitorV2'], 'per-monitor DPI awareness v2 (got %s)' % awareness)
        systems = [e.get('Id') for e in root.iter() if e.tag.endswith('supportedOS')]
        check(systems == ['{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'], 'Windows 10 and later (got %s)' % systems)

    for failure in failures:
        print('FAILED: ' + failure)
    if not failures:
        print('icon, version block and manifest of %s are as expected' % path)
    return 1 if failures else 0


if __name__ == '__main__':
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
