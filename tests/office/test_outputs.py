#!/usr/bin/env python3
"""grelm-form's outputs as other programs take them, over the 3,000 forms of the round trip
(RoundTrip.* in grelm_office_tests, kept on disk through GRELM_ROUND_TRIP_FORMS):

    schema       every object of `json` and every line of `json --ndjson` is valid against
                 docs/grelm-form.schema.json under a real validator (python3-jsonschema), and
                 the schema refuses what no form holds;
    spreadsheet  LibreOffice's headless import of `csv --spreadsheet`, told to keep quoted fields
                 as text as the manual says, gives back every value as a text cell, the ' before
                 a formula's start the only difference, and no formula.

    python3 tests/office/test_outputs.py schema|spreadsheet build/grelm-form build/tests/office/grelm_office_tests

A missing tool fails the test when CI=true; elsewhere the test reports itself skipped (status 77).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "..", "docs", "grelm-form.schema.json")
SKIPPED = 77


def missing(what):
    if os.environ.get("CI") == "true":
        sys.exit("%s is missing: CI installs it (.ci/packages.sh)" % what)
    print("skipped: %s is missing" % what)
    sys.exit(SKIPPED)


def round_trip_forms(tests, into):
    env = dict(os.environ, GRELM_ROUND_TRIP_FORMS=into)
    subprocess.run([tests, "--gtest_filter=RoundTrip.*", "--gtest_brief=1"], env=env, check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    fixture_forms(into)


# What a spreadsheet's import turns into numbers, dates or formulas unless told to keep text: one
# form a row, lines 8 to 36 of the new member's sample form replaced.
LOOKS_LIKE_NUMBERS = [
    {13: "01234", 14: "0123456789", 15: "2.50", 20: "1e3", 21: "007", 36: "3.14159"},
    {9: "12:30", 10: "-5 Main St", 11: "1/2/2027", 12: "TRUE", 13: "1,000", 18: "50%", 28: "300: 0.5"},
    {8: "+1 555 0100", 9: "@home", 10: "=SUM(A1)", 13: "  00501", 14: "1.0E+3", 17: "$12", 32: "V.32: 1E3"},
]


def fixture_forms(into):
    with open(os.path.join(HERE, "..", "data", "forms", "new_member.FRM"), "rb") as f:
        lines = f.read().split(b"\r\n")
    for i, changes in enumerate(LOOKS_LIKE_NUMBERS):
        edited = list(lines)
        for number, text in changes.items():
            edited[number - 1] = text.encode()
        os.makedirs(os.path.join(into, "numbers-%d" % i))
        with open(os.path.join(into, "numbers-%d" % i, "APPLY.FRM"), "wb") as f:
            f.write(b"\r\n".join(edited))


def grelm_form(program, *args):
    r = subprocess.run([program, *args], capture_output=True, timeout=120)
    if r.returncode != 0:
        sys.exit("%s %s: status %d\n%s" % (program, " ".join(args), r.returncode, r.stderr.decode()[-2000:]))
    return r.stdout


def schema_case(program, forms):
    try:
        import jsonschema
    except ImportError:
        missing("python3-jsonschema")
    with open(SCHEMA) as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    failures = []
    array = json.loads(grelm_form(program, "json", forms, os.path.join(HERE, "..", "data", "forms")))
    if len(array) < 3003:
        failures.append("only %d forms" % len(array))
    for error in validator.iter_errors(array):
        failures.append("json: %s at %s" % (error.message, list(error.absolute_path)))
    form_schema = dict(schema["$defs"]["form"], **{"$defs": schema["$defs"]})
    line_validator = validator_class(form_schema)
    lines = grelm_form(program, "json", "--ndjson", forms).decode().splitlines()
    for number, line in enumerate(lines, 1):
        for error in line_validator.iter_errors(json.loads(line)):
            failures.append("--ndjson line %d: %s" % (number, error.message))
    # The schema's keys are the form's, in the form's order, as the CSV header has them.
    header = grelm_form(program, "csv", forms).split(b"\r\n")[0].decode().split(",")
    if list(schema["$defs"]["form"]["properties"]) != header:
        failures.append("the schema's keys %s, the CSV's %s" % (list(schema["$defs"]["form"]["properties"]), header))
    # And it refuses what no form holds.
    sample = next(f for f in array if f["kind"] == "New Member Application")
    update = next(f for f in array if f["kind"] == "Member Update Application")
    refused = [
        ("a missing key", {k: v for k, v in sample.items() if k != "city"}),
        ("an unknown key", dict(sample, extra="x")),
        ("a number", dict(sample, nodeCount=2)),
        ("a lower-case reply", dict(sample, hstReply="y")),
        ("a control character", dict(sample, bbsName="a\x1bb")),
        ("256 characters", dict(sample, bbsName="n" * 256)),
        ("a description of 56", dict(sample, description="d" * 56)),
        ("an empty required entry", dict(sample, sysopName="")),
        ("an unknown kind", dict(sample, kind="Other")),
        ("a hub name on a new member's form", dict(sample, hubName="Hub")),
        ("an update without its hub name", {k: v for k, v in update.items() if k != "hubName"}),
        ("9600 as yes", dict(sample, supports9600="yes")),
    ]
    for what, instance in refused:
        if line_validator.is_valid(instance):
            failures.append("the schema takes " + what)
    return failures, "%d objects and %d lines valid" % (len(array), len(lines))


def cell_text(cell):
    """A cell's text as LibreOffice's ODF writes it: runs of blanks as <text:s text:c=N/>."""
    ns = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
    parts = []

    def walk(node):
        if node.text:
            parts.append(node.text)
        for child in node:
            if child.tag == ns + "s":
                parts.append(" " * int(child.get(ns + "c", "1")))
            elif child.tag == ns + "tab":
                parts.append("\t")
            else:
                walk(child)
            if child.tail:
                parts.append(child.tail)
    paragraphs = cell.findall(ns + "p")
    for i, p in enumerate(paragraphs):
        if i:
            parts.append("\n")
        walk(p)
    return "".join(parts)


def spreadsheet_case(program, forms, work):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        missing("LibreOffice (libreoffice-calc-nogui)")
    array = json.loads(grelm_form(program, "json", forms))
    csv_path = os.path.join(work, "forms.csv")
    with open(csv_path, "wb") as f:
        f.write(grelm_form(program, "csv", "--spreadsheet", forms))
    # The manual's import: UTF-8 (76), comma, double quote, from line 1, and "Format quoted field
    # as text" (the seventh token).
    subprocess.run([soffice, "--headless", "--norestore", "-env:UserInstallation=file://" + work + "/profile",
                    "--infilter=CSV:44,34,76,1,,0,true", "--convert-to", "ods", "--outdir", work, csv_path],
                   check=True, capture_output=True, timeout=300)
    ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
          "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0"}
    with zipfile.ZipFile(os.path.join(work, "forms.ods")) as ods:
        content = ET.fromstring(ods.read("content.xml"))
    rows = []
    for row in content.iter("{%s}table-row" % ns["table"]):
        cells = []
        for cell in row:
            repeat = int(cell.get("{%s}number-columns-repeated" % ns["table"], "1"))
            kind = cell.get("{%s}value-type" % ns["office"])
            formula = cell.get("{%s}formula" % ns["table"])
            cells.extend([(kind, cell_text(cell), formula)] * min(repeat, 64))
        rows.append(cells)
    header = [text for _, text, _ in rows[0]]
    failures = []
    converted = 0
    for number, (form, row) in enumerate(zip(array, rows[1:]), 2):
        for column, name in enumerate(header):
            value = form.get(name, "")
            kind, text, formula = row[column] if column < len(row) else (None, "", None)
            guarded = "'" + value if value[:1] in ("=", "+", "-", "@") else value
            if formula is not None or (value and kind != "string") or text != guarded:
                converted += 1
                if converted <= 10:
                    failures.append("row %d, %s: %r became %s %r%s" % (
                        number, name, value, kind, text, " (formula %s)" % formula if formula else ""))
    if len(rows) - 1 < len(array) or header[:2] != ["file", "kind"]:
        failures.append("%d rows for %d forms, header %s" % (len(rows) - 1, len(array), header[:3]))
    if converted:
        failures.append("%d cells not kept as text" % converted)
    return failures, "%d forms, %d cells each, every one text as written" % (len(array), len(header))


def main():
    mode, program, tests = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    work = tempfile.mkdtemp(prefix="grelm-form-outputs-")
    try:
        forms = os.path.join(work, "forms")
        os.mkdir(forms)
        if mode == "schema":
            try:
                import jsonschema  # noqa: F401  (before the round trip's 3,000 runs)
            except ImportError:
                missing("python3-jsonschema")
            round_trip_forms(tests, forms)
            failures, summary = schema_case(program, forms)
        else:
            if not (shutil.which("soffice") or shutil.which("libreoffice")):
                missing("LibreOffice (libreoffice-calc-nogui)")
            round_trip_forms(tests, forms)
            failures, summary = spreadsheet_case(program, forms, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("grelm-form %s: %s" % (mode, summary))


if __name__ == "__main__":
    main()
