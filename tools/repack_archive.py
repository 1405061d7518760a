#!/usr/bin/env python3
"""Rewrites a .tar.gz, .zip or .deb package so that its bytes depend on its files alone.

Usage: repack_archive.py ARCHIVE EPOCH

Whatever the umask, time zone and user of the build: every member belongs to root/root (0/0),
carries the time EPOCH (UTC; a zip's DOS times too), files are 0644 or 0755 (when any execute bit
was set) and folders 0755; members go in name order, each folder (the top one too) as a member of
its own before what it holds. A zip keeps no owner fields; the gzip header no name and no time.
A .deb keeps its members (cpack's generator writes root's ids and fixed modes inside them) and
its outer members become 0644.
"""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def canonical_mode(mode, is_dir):
    if is_dir or mode & 0o111:
        return 0o755
    return 0o644


def with_folders(names):
    """The names with every folder that holds one of them, each folder named with a slash."""
    entries = {}
    for name, is_dir in names:
        parts = name.strip("/").split("/")
        for i in range(1, len(parts)):
            entries.setdefault("/".join(parts[:i]) + "/", True)
        entries[name.strip("/") + ("/" if is_dir else "")] = is_dir
    return sorted(entries.items())


def repack_tar(path, epoch):
    with tarfile.open(path, "r:gz") as source:
        members = {}
        for member in source.getmembers():
            if not (member.isfile() or member.isdir() or member.issym()):
                sys.exit("%s: %s is neither a file, a folder nor a link" % (path, member.name))
            data = source.extractfile(member).read() if member.isfile() else None
            members[member.name.strip("/")] = (member, data)
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as target:
        for name, is_dir in with_folders((name, m.isdir()) for name, (m, _) in members.items()):
            found = members.get(name.rstrip("/"))
            info = tarfile.TarInfo(name.rstrip("/"))
            data = None
            if found is None or found[0].isdir():
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
            elif found[0].issym():
                info.type = tarfile.SYMTYPE
                info.linkname = found[0].linkname
                info.mode = 0o777
            else:
                data = found[1]
                info.size = len(data)
                info.mode = canonical_mode(found[0].mode, False)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mtime = epoch
            target.addfile(info, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
            z.write(out.getvalue())


def repack_zip(path, epoch):
    with zipfile.ZipFile(path) as source:
        members = {}
        for info in source.infolist():
            is_dir = info.is_dir()
            mode = (info.external_attr >> 16) & 0o7777
            members[info.filename.strip("/")] = (is_dir, mode, None if is_dir else source.read(info))
    # DOS times have two-second steps and no zone: the UTC time, as unzip shows it under TZ=UTC.
    date_time = time.gmtime(epoch)[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for name, is_dir in with_folders((name, m[0]) for name, m in members.items()):
            found = members.get(name.rstrip("/"))
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix, so that the modes below count
            if found is None or found[0]:
                info.external_attr = (0o40755 << 16) | 0x10
                target.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = (0o100000 | canonical_mode(found[1], False)) << 16
                target.writestr(info, found[2], compresslevel=9)
    with open(path, "wb") as f:
        f.write(out.getvalue())


def repack_deb(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if not data.startswith(b"!<arch>\n"):
        sys.exit("%s: not an ar archive" % path)
    offset = 8
    while offset < len(data):
        header = data[offset:offset + 60]
        if len(header) != 60 or header[58:60] != b"`\n":
            sys.exit("%s: a broken ar member header at %d" % (path, offset))
        data[offset + 40:offset + 48] = b"100644  "
        size = int(header[48:58].decode().strip())
        offset += 60 + size + (size & 1)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        sys.exit("usage: repack_archive.py ARCHIVE EPOCH")
    path, epoch = sys.argv[1], int(sys.argv[2])
    if path.endswith(".tar.gz"):
        repack_tar(path, epoch)
    elif path.endswith(".zip"):
        repack_zip(path, epoch)
    elif path.endswith(".deb"):
        repack_deb(path)
    else:
        sys.exit("%s: not a .tar.gz, .zip or .deb" % path)


if __name__ == "__main__":
    main()
