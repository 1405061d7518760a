#!/usr/bin/env python3
"""Checks a release directory that tools/release.sh made (run by .ci/steps/20-release.sh).

Usage: check_release.py OUTDIR VERSION

- the SPDX document is beside SHA256SUMS and listed in it; it names every other artifact with its
  SHA-256, the programs in each binary artifact and the libraries linked into each program, and
  each library's version is the build machine's installed package's (dpkg-query);
- each binary tarball and the zip carries NOTICES naming those libraries and versions (glibc with
  its source package and the LGPL-2.1 text; the GCC runtime exception; winpthreads and the
  mingw-w64 runtime in the zip);
- every archive member belongs to root/root (0/0), files are 0644 or 0755, folders 0755, each
  tarball has a member for its top folder, all times are the source's time, the zip's in UTC.
"""
import calendar
import json
import os
import subprocess
import sys
import tarfile
import time
import zipfile

FAULTS = []


def expect(what, ok, detail=""):
    if not ok:
        FAULTS.append("%s%s" % (what, (": %s" % (detail,)) if detail else ""))


def installed_version(package, arch):
    r = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "%s:%s" % (package, arch)],
                       capture_output=True, text=True)
    if r.returncode != 0 or not r.stdout:
        r = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


def main():
    out, version = sys.argv[1], sys.argv[2]
    sums = {}
    with open(os.path.join(out, "SHA256SUMS")) as f:
        for line in f:
            digest, name = line.rstrip("\n").split("  ", 1)
            sums[name] = digest
    spdx_name = "grelm-%s.spdx.json" % version
    expect("SHA256SUMS lists the SPDX document", spdx_name in sums, sorted(sums))
    with open(os.path.join(out, spdx_name)) as f:
        document = json.load(f)
    expect("SPDX version", document.get("spdxVersion") == "SPDX-2.3")
    for key in ("dataLicense", "SPDXID", "name", "documentNamespace", "creationInfo", "packages"):
        expect("SPDX field %s" % key, key in document)
    packages = {p["SPDXID"]: p for p in document["packages"]}
    related = {}
    for r in document["relationships"]:
        related.setdefault((r["spdxElementId"], r["relationshipType"]), []).append(packages.get(r["relatedSpdxElement"]))
        expect("relationship to a known element", r["relatedSpdxElement"] in packages, r)
    described = {p["name"]: p for p in related.get(("SPDXRef-DOCUMENT", "DESCRIBES"), []) if p}
    epoch = calendar.timegm(tuple(int(x) for x in document["creationInfo"]["created"][:19].replace("T", "-").replace(
        ":", "-").split("-")) + (0, 0, 0))
    for name, digest in sums.items():
        if name == spdx_name:
            continue
        artifact = described.get(name)
        expect("SPDX describes %s" % name, artifact is not None)
        if artifact is None:
            continue
        expect("%s: SPDX checksum" % name, artifact["checksums"] == [{"algorithm": "SHA256", "checksumValue": digest}])
        programs = related.get((artifact["SPDXID"], "CONTAINS"), [])
        if name.endswith("-source.tar.gz"):
            expect("%s: no programs" % name, programs == [])
        else:
            expect("%s: its two programs" % name, sorted(p["name"] for p in programs) in (
                ["grelm", "grelm-form"], ["grelm-form.exe", "grelm.exe"]), [p["name"] for p in programs])
        libraries = {}
        for program in programs:
            links = related.get((program["SPDXID"], "STATIC_LINK"), []) + related.get(
                (program["SPDXID"], "DYNAMIC_LINK"), [])
            expect("%s: %s links libraries" % (name, program["name"]), len(links) >= 3)
            for lib in links:
                libraries[lib["SPDXID"]] = lib
        for lib in libraries.values():
            purl = lib["externalRefs"][0]["referenceLocator"]
            package, _, rest = purl[len("pkg:deb/debian/"):].partition("@")
            lib_version, _, arch = rest.partition("?arch=")
            expect("%s: %s's version" % (name, lib["name"]), lib["versionInfo"] == lib_version, purl)
            expect("%s: %s is the installed %s" % (name, lib["name"], package),
                   installed_version(package, arch) == lib_version,
                   "%s, installed %s" % (lib_version, installed_version(package, arch)))
        names = sorted(lib["name"] for lib in libraries.values())
        if name.endswith(".zip"):
            expect("%s: winpthreads and the mingw-w64 runtime" % name,
                   "winpthreads" in names and "mingw-w64 runtime" in names, names)
        elif programs:
            expect("%s: glibc, libstdc++, libgcc" % name,
                   {"glibc", "libstdc++", "libgcc"} <= set(names), names)
        check_archive(os.path.join(out, name), epoch, libraries.values())
    if FAULTS:
        print("\n".join(FAULTS))
        sys.exit(1)
    print("release: the SPDX document and each archive's NOTICES, owners, modes and times hold")


def check_notices(name, text, libraries):
    for lib in libraries:
        comment = lib.get("comment", "")
        expect("%s NOTICES: %s %s" % (name, lib["name"], lib["versionInfo"]),
               "%s: " % lib["name"] in text and lib["versionInfo"] in text, comment)
    if name.endswith(".zip"):
        expect("%s NOTICES: the mingw-w64 copyright" % name, "winpthreads" in text and "Lockless" in text)
    else:
        expect("%s NOTICES: the LGPL-2.1 text" % name, "GNU LESSER GENERAL PUBLIC LICENSE" in text and
               "Version 2.1, February 1999" in text)
        expect("%s NOTICES: glibc's corresponding source" % name, "Corresponding source: the Debian source package"
               in text)
    expect("%s NOTICES: the GCC runtime exception" % name, "GCC RUNTIME LIBRARY EXCEPTION" in text)


def check_archive(path, epoch, libraries):
    name = os.path.basename(path)
    if name.endswith(".tar.gz"):
        with tarfile.open(path) as t:
            members = t.getmembers()
            top = name[:-len(".tar.gz")]
            expect("%s: the top folder first" % name, members and members[0].name == top and members[0].isdir(),
                   members[0].name if members else "")
            for m in members:
                expect("%s: %s root/root 0/0" % (name, m.name), (m.uname, m.gname, m.uid, m.gid) == ("root", "root", 0, 0),
                       (m.uname, m.gname, m.uid, m.gid))
                expect("%s: %s time" % (name, m.name), m.mtime == epoch, m.mtime)
                if m.isdir():
                    expect("%s: %s mode" % (name, m.name), m.mode == 0o755, oct(m.mode))
                elif m.isfile():
                    expect("%s: %s mode" % (name, m.name), m.mode in (0o644, 0o755), oct(m.mode))
            notices = [m for m in members if m.name == top + "/NOTICES"]
            if not name.endswith("-source.tar.gz"):
                expect("%s: NOTICES" % name, notices)
                if notices:
                    check_notices(name, t.extractfile(notices[0]).read().decode(), libraries)
    elif name.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                expect("%s: %s time in UTC" % (name, info.filename), info.date_time == time.gmtime(epoch - epoch % 2)[:6],
                       info.date_time)
                expect("%s: %s no owner fields" % (name, info.filename), b"ux" not in info.extra and b"Ux" not in info.extra)
                mode = info.external_attr >> 16
                expect("%s: %s mode" % (name, info.filename), mode in (0o40755, 0o100644, 0o100755), oct(mode))
            top = name[:-len(".zip")]
            expect("%s: the top folder" % name, top + "/" in z.namelist())
            expect("%s: NOTICES" % name, top + "/NOTICES" in z.namelist())
            if top + "/NOTICES" in z.namelist():
                check_notices(name, z.read(top + "/NOTICES").decode(), libraries)
    elif name.endswith(".deb"):
        listing = subprocess.run(["ar", "tv", path], capture_output=True, text=True, check=True).stdout
        for line in listing.splitlines():
            expect("%s: outer member %s" % (name, line), line.startswith("rw-r--r-- 0/0"))
        data = subprocess.run("dpkg-deb --fsys-tarfile '%s' | tar -tv" % path, shell=True, capture_output=True,
                              text=True, check=True).stdout
        for line in data.splitlines():
            expect("%s: %s" % (name, line), line.split()[1] == "root/root" and line[:10] in (
                "drwxr-xr-x", "-rw-r--r--", "-rwxr-xr-x"))


if __name__ == "__main__":
    main()
