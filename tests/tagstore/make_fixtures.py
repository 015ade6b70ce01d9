#!/usr/bin/env python3
"""Writes the small tag store fixtures: valid seeds and files named after their fault.
Run from this folder; the output is committed."""
import struct

def header(name, group, tid, offset, size, sig=b"mth2", user=0, version=1):
    return struct.pack(">hBB32s4s4siiIhbb4s", -1, 0, 0, name, group, tid, offset, size,
                       user, version, -1, -1, sig)

def tag(name, group, tid, payload, sig=b"mth2", size=None):
    return header(name, group, tid, 64, len(payload) if size is None else size, sig) + payload

def archive(type_, prio, name, tags, forge=None, points=None, file_size=None, count=None):
    meshes = [t for t in tags if t[1] == b"mesh"] if points is None else points
    table = 128 + 112 * len(meshes)
    pos = table + 64 * len(tags)
    out_table = b""
    data = b""
    for i, (n, g, tid, payload) in enumerate(tags):
        off, size = pos, len(payload)
        if forge and i in forge:
            off, size = forge[i]
        out_table += header(n, g, tid, off, size)
        data += payload
        pos += len(payload)
    eps = b"".join(struct.pack(">I12x32s64s", int.from_bytes(t[2], "big"), t[0], t[0])
                   for t in meshes)
    body = eps + out_table + data
    total = 128 + len(body)
    hdr = struct.pack(">hh32s64sHHIIiIi4s", type_, prio, name, b"", len(meshes),
                      len(tags) if count is None else count, 0, 0,
                      total if file_size is None else file_size, 0, table, b"dng2")
    return hdr + body

def old_archive(name, tags, table_shift=0):
    body = b""
    recs = b""
    pos = 48
    for n, g, tid, payload in tags:
        recs += struct.pack(">32s4s4sIhhii8x", n, g, tid, 1, 0, 0, pos, len(payload))
        body += payload
        pos += len(payload)
    table = 48 + len(body)
    hdr = struct.pack(">hh32sIiHh", 1, 1, name, 0, table + table_shift, len(tags), 0)
    return hdr + body + recs

T = [(b"alpha", b"text", b"alph", b"first text"), (b"beta", b"unit", b"beta", b"\x00\x01\x02")]
files = {
    "good.tag": tag(b"greeting", b"text", b"gree", b"hello"),
    "good-empty.tag": tag(b"empty", b"unit", b"empt", b""),
    "good.dng2": archive(2, 0, b"good", T),
    "good-mesh.dng2": archive(6, 100, b"meshy", [(b"m", b"mesh", b"mmmm", b"xyz")] + T),
    "good-old.myth": old_archive(b"older", T),
    "truncated-header.tag": tag(b"x", b"text", b"xxxx", b"")[:40],
    "wrong-signature.tag": tag(b"x", b"text", b"xxxx", b"abc", sig=b"MTH2"),
    "truncated-header.dng2": archive(2, 0, b"t", T)[:100],
    "wrong-signature.dng2": archive(2, 0, b"w", T).replace(b"dng2", b"dng3", 1),
    "file-size-off-by-one.dng2": archive(2, 0, b"f", T, file_size=len(archive(2, 0, b"f", T)) - 1),
    "count-larger-than-file.dng2": archive(2, 0, b"c", T, count=5000),
    "type-4.dng2": archive(4, 0, b"four", T),
    "negative-type.dng2": archive(-2, 0, b"neg", T),
    "type-7.dng2": archive(7, 0, b"seven", T),
    "entry-points-past-end.dng2": (lambda a: a[:100] + struct.pack(">H", 50) + a[102:])(
        archive(2, 0, b"e", T)),
    "negative-size.dng2": archive(2, 0, b"ns", T, forge={0: (200, -5)}),
    "negative-offset.dng2": archive(2, 0, b"no", T, forge={0: (-100, 4)}),
    "offset-past-end.dng2": archive(2, 0, b"op", T, forge={1: (0x7FFFFFF0, 100)}),
    "size-past-end.dng2": archive(2, 0, b"sp", T, forge={1: (300, 0x7FFFFFFF)}),
    "table-position-wrong.myth": old_archive(b"older", T, table_shift=8),
}
for name, data in files.items():
    with open("fixtures/" + name, "wb") as f:
        f.write(data)
