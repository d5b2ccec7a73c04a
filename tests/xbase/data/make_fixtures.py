#!/usr/bin/python3
"""Writes the golden table and index files of the engine's tests, and the fuzzing seeds, straight
from the file layouts (no engine code): python3 tests/xbase/data/make_fixtures.py"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "fuzz", "corpus")


def upper1252(text):
    out = bytearray()
    for b in text:
        if 0x61 <= b <= 0x7A or (0xE0 <= b <= 0xFE and b != 0xF7):
            b -= 0x20
        b = {0x9A: 0x8A, 0x9C: 0x8C, 0x9E: 0x8E, 0xFF: 0x9F}.get(b, b)
        out.append(b)
    return bytes(out)


def table(fields, rows, version=0x03, end=True, count=None):
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(w for _, w in fields)
    head = struct.pack("<B3BIHH", version, 126, 1, 1, len(rows) if count is None else count,
                       header_length, record_length) + bytes(17) + b"\x03" + bytes(2)
    for name, width in fields:
        head += name.encode().ljust(11, b"\0") + b"C" + bytes(4) + bytes([width, 0]) + bytes(14)
    head += b"\r"
    body = b""
    for deleted, values in rows:
        body += b"*" if deleted else b" "
        for (_, width), value in zip(fields, values):
            body += value.ljust(width, b" ")[:width]
    return head + body + (b"\x1a" if end else b"")


def index(keys_and_records, expression, key_length):
    per_node = 500 // (key_length + 4)
    out = bytearray(512)
    level = [(k, r) for k, r in keys_and_records]
    leaves = True
    while True:
        nodes = max(1, -(-len(level) // per_node))
        parents = []
        for n in range(nodes):
            offset = len(out)
            chunk = level[n * per_node:(n + 1) * per_node]
            attributes = (2 if leaves else 0) | (1 if nodes == 1 else 0)
            node = struct.pack("<HHII", attributes, len(chunk),
                               offset - 512 if n > 0 else 0xFFFFFFFF,
                               offset + 512 if n + 1 < nodes else 0xFFFFFFFF)
            for key, pointer in chunk:
                node += key + struct.pack(">I", pointer)
            out += node.ljust(512, b"\0")
            if chunk:
                parents.append((chunk[-1][0], offset))
            root = offset
        if nodes == 1:
            break
        level, leaves = parents, False
    out[0:16] = struct.pack("<IIIH", root, 0xFFFFFFFF, len(out), key_length) + bytes(2)
    out[16:16 + len(expression)] = expression
    return bytes(out)


def write(name, data, folder=HERE):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


NAME = [("NAME", 10)]
stems = [b"alpha", b"Beta", b"\xe9t\xe9", b"Zulu", b"echo", b"ECHO", b"\xc9cole", b"mike"]
names = [stems[i % len(stems)] + str(i * 37 % 100).encode() for i in range(60)]
rows = [(i == 5, name) for i, name in enumerate(names)]
sixty = table(NAME, [(d, [n]) for d, n in rows])
keyed = sorted((upper1252(n.ljust(10)[:10]), i + 1) for i, (_, n) in enumerate(rows))
sixty_index = index(keyed, b"UPPER(NAME)", 10)
write("sixty-names.dbf", sixty)
write("sixty-names.idx", sixty_index)

three = [(False, [b"one"]), (False, [b"two"]), (False, [b"three"])]
good = table(NAME, three)
write("header-count-too-large.dbf", table(NAME, three, count=40))
write("field-list-without-terminator.dbf", good[:32 + 32] + b"X" + good[65:])
record_length_lies = bytearray(good)
record_length_lies[10:12] = struct.pack("<H", 30)
write("record-length-lies.dbf", bytes(record_length_lies))
write("truncated-inside-a-record.dbf", good[:32 + 33 + 11 + 5])
write("empty.dbf", b"")
# A power cut under an engine that did not sync: the count of five reached the disk, the fourth
# record only in part, the fifth not at all.
four = table(NAME, three + [(False, [b"four"])], count=5, end=False)
write("count-past-the-records-after-a-power-cut.dbf", four[:len(four) - 6])
write("foxpro-version-without-end-marker.dbf", table(NAME, three, version=0x30, end=False))
three_index = bytearray(index(sorted((upper1252(n[0].ljust(10)), i + 1)
                                     for i, (_, n) in enumerate(three)), b"UPPER(NAME)", 10))
outside = bytearray(sixty_index)
outside[3 * 512 + 12 + 10:3 * 512 + 12 + 14] = struct.pack(">I", 0x10000)  # root's child
write("index-node-outside-the-file.idx", bytes(outside))
looping = bytearray(sixty_index)
looping[3 * 512 + 12 + 10:3 * 512 + 12 + 14] = struct.pack(">I", 3 * 512)  # root's child: root
write("index-node-pointing-at-its-parent.idx", bytes(looping))

for name, data in [("sixty-names", sixty + b"XDBIDX" + sixty_index),
                   ("three-names", good + b"XDBIDX" + bytes(three_index)),
                   ("foxpro-no-end-marker", table(NAME, three, version=0x30, end=False)),
                   ("loop", good + b"XDBIDX" + bytes(looping)),
                   ("application-two-rows",
                    table([("APPNAME", 128), ("REGCODE", 128), ("VEMAIL", 128), ("REQUEST", 3)],
                          [(False, [b"Caf\xe9", b"R1", b"a@x", b"Yes"]),
                           (True, [b"zed", b"", b"", b"No"])]))]:
    write(name, data, CORPUS)
