#!/usr/bin/env python3
"""What a build links into its programs, and the notices that must travel with them.

  notices.py linked --compiler CXX --mode static|windows|dynamic --output LINKED.json
      The libraries the compiler links in for that mode, each with the Debian package that holds it,
      that package's version and its source package and version, as the build machine has them
      installed (dpkg-query).
  notices.py notices LINKED.json NOTICES
      The NOTICES file of a static program's package: for each library linked in, its notice and
      licence (glibc's LGPL-2.1 and where its corresponding source is; the GCC runtime library
      exception of libstdc++ and libgcc; the mingw-w64 runtime's and winpthreads' notices).
  notices.py spdx --version V --epoch SECONDS OUTPUT ARTIFACT[=LINKED.json]...
      One SPDX 2.3 document (JSON) for a release: each artifact with its SHA-256, the programs it
      holds and the libraries linked into them, with their versions.

Without dpkg-query (not a Debian system) the versions read NOASSERTION.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile

# What each mode links in: (library, file the compiler links, SPDX licence, notice kind).
LIBRARIES = {
    "static": [
        ("glibc", "libc.a", "LGPL-2.1-or-later", "glibc"),
        ("libstdc++", "libstdc++.a", "GPL-3.0-or-later WITH GCC-exception-3.1", "gcc"),
        ("libgcc", "libgcc.a", "GPL-3.0-or-later WITH GCC-exception-3.1", "gcc"),
        ("libgcc_eh", "libgcc_eh.a", "GPL-3.0-or-later WITH GCC-exception-3.1", "gcc"),
    ],
    "windows": [
        ("libstdc++", "libstdc++.a", "GPL-3.0-or-later WITH GCC-exception-3.1", "gcc"),
        ("libgcc", "libgcc.a", "GPL-3.0-or-later WITH GCC-exception-3.1", "gcc"),
        ("libgcc_eh", "libgcc_eh.a", "GPL-3.0-or-later WITH GCC-exception-3.1", "gcc"),
        ("winpthreads", "libwinpthread.a", "MIT AND BSD-3-Clause", "mingw-w64"),
        ("mingw-w64 runtime", "libmingw32.a", "ZPL-2.1 AND MIT", "mingw-w64"),
    ],
    "dynamic": [
        ("glibc", "libc.so.6", "LGPL-2.1-or-later", None),
        ("libstdc++", "libstdc++.so.6", "GPL-3.0-or-later WITH GCC-exception-3.1", None),
        ("libgcc", "libgcc_s.so.1", "GPL-3.0-or-later WITH GCC-exception-3.1", None),
    ],
}
PROGRAMS = ("grelm", "grelm-form")
NOASSERTION = "NOASSERTION"


def run(*command):
    try:
        r = subprocess.run(command, capture_output=True, text=True)
    except OSError:
        return None
    return r.stdout.strip() if r.returncode == 0 else None


def owning_package(path):
    """The installed package (with its architecture, as dpkg names it) that holds path."""
    if not shutil.which("dpkg-query"):
        return None
    real = os.path.realpath(path)
    candidates = [os.path.normpath(path), real]
    # A merged /usr: dpkg may know the file under /lib while the compiler names /usr/lib.
    for p in list(candidates):
        if p.startswith("/usr/lib/"):
            candidates.append(p[len("/usr"):])
        elif p.startswith("/lib/"):
            candidates.append("/usr" + p)
    for p in candidates:
        out = run("dpkg-query", "-S", p)
        if out:
            return out.splitlines()[0].split(": ")[0].split(", ")[0]
    return None


def package_versions(package):
    out = run("dpkg-query", "-W", "-f", "${Version}\t${source:Package}\t${source:Version}", package)
    if not out:
        return NOASSERTION, NOASSERTION, NOASSERTION
    return tuple(out.split("\t"))


def linked(compiler, mode):
    libraries = []
    compiler_path = shutil.which(compiler) or compiler
    compiler_package = owning_package(compiler_path)
    for name, file, licence, notice in LIBRARIES[mode]:
        path = run(compiler, "-print-file-name=" + file)
        if not path or not os.path.exists(path):
            # Not this compiler's library (clang with libc++, say): named, but with no version.
            print("notices.py: %s finds no %s" % (compiler, file), file=sys.stderr)
            path = file
        package = owning_package(path) if os.path.isabs(path) else None
        version, source, source_version = package_versions(package) if package else (NOASSERTION,) * 3
        libraries.append({
            "name": name,
            "file": os.path.realpath(path),
            "license": licence,
            "notice": notice,
            "package": package.split(":")[0] if package else NOASSERTION,
            "qualified_package": package or NOASSERTION,
            "version": version,
            "source": source,
            "source_version": source_version,
        })
    return {"mode": mode, "compiler_package": compiler_package, "libraries": libraries}


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def doc_file(package, name="copyright"):
    path = os.path.join("/usr/share/doc", package, name)
    return path if os.path.exists(path) else None


def gcc_exception(packages):
    """The GCC Runtime Library Exception's text, from the first of the packages' copyright files."""
    for package in packages:
        path = doc_file(package) if package else None
        if not path:
            continue
        text = read(path)
        start = text.find("GCC RUNTIME LIBRARY EXCEPTION")
        end = text.find("requirements of the license of GCC.", start)
        if start >= 0 and end >= 0:
            return text[start:end + len("requirements of the license of GCC.")] + "\n"
    return None


def rule(title):
    return "\n%s\n%s\n\n" % (title, "=" * len(title))


def notices(linked_file, output):
    with open(linked_file) as f:
        data = json.load(f)
    parts = ["NOTICES: the libraries linked into grelm and grelm-form\n\n"
             "grelm itself is under the MIT licence (LICENSE). The programs of this package are\n"
             "linked statically, so they carry the following libraries, under their own terms.\n"
             "Debian package versions are those of the machine that built this package.\n"]
    for lib in data["libraries"]:
        parts.append("\n- %s: %s, from the Debian package %s %s (source package %s %s)\n" % (
            lib["name"], lib["license"], lib["package"], lib["version"], lib["source"], lib["source_version"]))
    kinds = []
    for lib in data["libraries"]:
        if lib["notice"] not in kinds:
            kinds.append(lib["notice"])
    for kind in kinds:
        libs = [lib for lib in data["libraries"] if lib["notice"] == kind]
        if kind == "glibc":
            lib = libs[0]
            parts.append(rule("The GNU C Library (glibc)"))
            parts.append(
                "These programs contain the GNU C Library, linked statically. The GNU C Library is\n"
                "free software; you can redistribute it and/or modify it under the terms of the GNU\n"
                "Lesser General Public License as published by the Free Software Foundation; either\n"
                "version 2.1 of the License, or (at your option) any later version. It is distributed\n"
                "WITHOUT ANY WARRANTY; see the licence below.\n\n"
                "Corresponding source: the Debian source package %s, version %s (the binary package\n"
                "%s %s), from any Debian mirror (`apt-get source %s=%s`) or\n"
                "https://snapshot.debian.org/package/%s/%s/ . grelm's own source is the release's\n"
                "grelm-*-source.tar.gz; its objects can be relinked with a modified library.\n" % (
                    lib["source"], lib["source_version"], lib["package"], lib["version"],
                    lib["source"], lib["source_version"], lib["source"], lib["source_version"]))
            copyright = doc_file(lib["package"]) or doc_file("libc6")
            if copyright:
                parts.append(rule("glibc: Debian's copyright file (%s)" % copyright))
                parts.append(read(copyright))
            parts.append(rule("GNU Lesser General Public License, version 2.1"))
            licence = "/usr/share/common-licenses/LGPL-2.1"
            if not os.path.exists(licence):
                sys.exit("%s is missing (package base-files)" % licence)
            parts.append(read(licence))
        elif kind == "gcc":
            parts.append(rule("libstdc++ and libgcc: the GCC Runtime Library Exception"))
            parts.append(
                "libstdc++ and libgcc are parts of GCC under the GNU General Public License, version 3\n"
                "or later, with the GCC Runtime Library Exception, version 3.1, which allows programs\n"
                "compiled with GCC to carry them under terms of their own choice: %s.\n\n" % ", ".join(
                    "%s (%s %s)" % (lib["name"], lib["package"], lib["version"]) for lib in libs))
            text = gcc_exception([lib["package"] for lib in libs] + [data.get("compiler_package")])
            if not text:
                sys.exit("no copyright file of %s holds the GCC Runtime Library Exception"
                         % ", ".join(lib["package"] for lib in libs))
            parts.append(text)
        elif kind == "mingw-w64":
            parts.append(rule("The mingw-w64 runtime and winpthreads"))
            parts.append(
                "grelm.exe and grelm-form.exe contain the mingw-w64 runtime and its POSIX threads\n"
                "library, winpthreads: %s. Their copyright notices and licences follow (Debian's\n"
                "copyright file of the package).\n" % ", ".join(
                    "%s (%s %s)" % (lib["name"], lib["package"], lib["version"]) for lib in libs))
            copyright = doc_file(libs[0]["package"])
            if not copyright:
                sys.exit("no copyright file of %s" % libs[0]["package"])
            parts.append(rule(copyright))
            parts.append(read(copyright))
    text = "".join(parts)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


def members(path):
    """The names of the programs an artifact holds."""
    names = []
    if path.endswith(".tar.gz"):
        with tarfile.open(path) as t:
            names = [m.name for m in t.getmembers() if m.isfile()]
    elif path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            names = z.namelist()
    elif path.endswith(".deb"):
        r = subprocess.run("dpkg-deb --fsys-tarfile '%s' | tar -t" % path, shell=True,
                           capture_output=True, text=True, check=True)
        names = r.stdout.split()
    programs = []
    for name in names:
        base = os.path.basename(name)
        # A program stands in bin/ (or at the zip's top); a file of the same name elsewhere, such as
        # a shell's completion of it, is none.
        folder = os.path.basename(os.path.dirname(name.rstrip("/")))
        in_bin = folder == "bin" or name.lstrip("./").count("/") <= 1
        if in_bin and (base in PROGRAMS or base in ("%s.exe" % p for p in PROGRAMS)):
            programs.append(name.lstrip("./"))
    return sorted(programs)


def spdx_id(text):
    return "SPDXRef-" + "".join(c if c.isalnum() or c in ".-" else "-" for c in text)


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            h.update(block)
    return h.hexdigest()


def spdx(version, epoch, output, artifacts):
    packages = []
    relationships = []
    seen = set()
    for artifact in artifacts:
        path, _, linked_file = artifact.partition("=")
        name = os.path.basename(path)
        artifact_id = spdx_id(name)
        packages.append({
            "SPDXID": artifact_id,
            "name": name,
            "versionInfo": version,
            "packageFileName": name,
            "downloadLocation": NOASSERTION,
            "filesAnalyzed": False,
            "checksums": [{"algorithm": "SHA256", "checksumValue": sha256(path)}],
            "licenseDeclared": "MIT",
            "licenseConcluded": NOASSERTION,
            "copyrightText": NOASSERTION,
            "primaryPackagePurpose": "ARCHIVE" if not name.endswith(".deb") else "INSTALL",
        })
        relationships.append({"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                              "relatedSpdxElement": artifact_id})
        if not linked_file:
            continue
        with open(linked_file) as f:
            data = json.load(f)
        link = "DYNAMIC_LINK" if data["mode"] == "dynamic" else "STATIC_LINK"
        for program in members(path):
            program_id = spdx_id(name + "-" + program)
            packages.append({
                "SPDXID": program_id,
                "name": os.path.basename(program),
                "versionInfo": version,
                "packageFileName": program,
                "downloadLocation": NOASSERTION,
                "filesAnalyzed": False,
                "licenseDeclared": "MIT",
                "licenseConcluded": NOASSERTION,
                "copyrightText": NOASSERTION,
                "primaryPackagePurpose": "APPLICATION",
            })
            relationships.append({"spdxElementId": artifact_id, "relationshipType": "CONTAINS",
                                  "relatedSpdxElement": program_id})
            for lib in data["libraries"]:
                lib_id = spdx_id("lib-%s-%s-%s" % (lib["package"], lib["name"], lib["version"]))
                if lib_id not in seen:
                    seen.add(lib_id)
                    packages.append({
                        "SPDXID": lib_id,
                        "name": lib["name"],
                        "versionInfo": lib["version"],
                        "supplier": "Organization: Debian",
                        "downloadLocation": NOASSERTION,
                        "filesAnalyzed": False,
                        "licenseDeclared": lib["license"],
                        "licenseConcluded": NOASSERTION,
                        "copyrightText": NOASSERTION,
                        "primaryPackagePurpose": "LIBRARY",
                        "externalRefs": [{
                            "referenceCategory": "PACKAGE-MANAGER",
                            "referenceType": "purl",
                            "referenceLocator": "pkg:deb/debian/%s@%s?arch=%s" % (
                                lib["package"], lib["version"],
                                (lib["qualified_package"].split(":") + ["all"])[1]),
                        }],
                        "comment": "%s from the Debian package %s %s (source package %s %s)" % (
                            os.path.basename(lib["file"]), lib["package"], lib["version"], lib["source"],
                            lib["source_version"]),
                    })
                relationships.append({"spdxElementId": program_id, "relationshipType": link,
                                      "relatedSpdxElement": lib_id})
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": "grelm-%s" % version,
        "documentNamespace": "https://zorva.invalid/spdx/grelm-%s" % version,
        "creationInfo": {
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "creators": ["Tool: grelm tools/release.sh"],
        },
        "packages": packages,
        "relationships": relationships,
    }
    with open(output, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=2, sort_keys=True)
        f.write("\n")


def main(argv):
    if len(argv) >= 1 and argv[0] == "linked":
        args = dict(zip(argv[1::2], argv[2::2]))
        if set(args) != {"--compiler", "--mode", "--output"} or args["--mode"] not in LIBRARIES:
            sys.exit(__doc__)
        data = json.dumps(linked(args["--compiler"], args["--mode"]), indent=2, sort_keys=True) + "\n"
        try:
            with open(args["--output"]) as f:
                if f.read() == data:
                    return
        except OSError:
            pass
        with open(args["--output"], "w") as f:
            f.write(data)
    elif len(argv) == 3 and argv[0] == "notices":
        notices(argv[1], argv[2])
    elif len(argv) >= 6 and argv[0] == "spdx" and argv[1] == "--version" and argv[3] == "--epoch":
        spdx(argv[2], int(argv[4]), argv[5], argv[6:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
