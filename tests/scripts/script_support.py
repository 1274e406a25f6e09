"""Shared helpers of the script tests: the build's tools, the window driver, the peer tools,
and readers that turn every peer's view of a table into plain Python values (text without its
padding, float, int, datetime.date, bool or None) so that rows compare value by value."""
import argparse
import csv
import datetime
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = None

CYRILLIC = re.compile('[А-Яа-яЁё]')
SAVED = 'Данные сохранены на диск.'


def main():
    """Runs the unittest cases of the calling script; takes --build BUILD_DIR."""
    global BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.environ.get('BUILD_DIR', 'build'))
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def tool(name):
    path = os.path.join(BUILD, 'tools', name)
    if not os.path.exists(path):
        raise unittest.SkipTest(f'{name} is not built in {BUILD}')
    return path


def require_program(name):
    if shutil.which(name) is None:
        raise unittest.SkipTest(f"{name} is not installed")


def require_module(name):
    try:
        return __import__(name)
    except ImportError:
        raise unittest.SkipTest(f"python module {name} is not installed")


def run(args, **kwargs):
    """Runs a command; a failure shows its stderr in the test's message."""
    result = subprocess.run(args, capture_output=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({result.returncode}): "
                             f"{result.stderr.decode('utf-8', 'replace')}")
    return result


class Run:
    """What one run of the driver gave: messages, listed rows, exit status."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.messages = []
        self.rows = []
        self.done = False
        self.stderr = stderr
        # Under the sanitizers a report goes to stderr; the run must not give one.
        for mark in ('ERROR: AddressSanitizer', 'ERROR: LeakSanitizer', 'runtime error:'):
            if mark in (stderr or ''):
                raise AssertionError('sanitizer report from the driver:\n' + stderr[-4000:])
        for line in stdout.splitlines():
            kind, _, rest = line.partition('\t')
            if kind == 'message':
                self.messages.append(rest)
            elif kind == 'row':
                self.rows.append(rest.split('\t'))
            elif kind == 'done':
                self.done = True

    def errors(self):
        """Messages that are neither the closing message nor a row message of a save."""
        return [m for m in self.messages if m != SAVED]


def drive(directory, *commands, timeout=300, **popen):
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    result = subprocess.run([tool('drive'), directory] + list(commands), capture_output=True,
                            text=True, timeout=timeout, env=env, **popen)
    return Run(result.returncode, result.stdout, result.stderr)


def start_drive(directory, *commands, **popen):
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    return subprocess.Popen([tool('drive'), directory] + list(commands), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env, **popen)


def gen_tables(directory, *arguments):
    subprocess.run([tool('gen_tables'), directory] + [str(a) for a in arguments], check=True,
                   capture_output=True)


def read_dbf(path):
    """Every live record of a table as a dict of field name to value, through python3-dbf."""
    return python_dbf_rows(path, with_deleted=False)[0]


def read_dbfread(path, encoding=None):
    """Every live record through dbfread, text without its padding."""
    rows, _ = dbfread_rows(path, encoding)
    return [{k: (v.rstrip() if isinstance(v, str) else v) for k, v in r.items()} for r in rows]


def header_record_count(path):
    with open(path, 'rb') as f:
        head = f.read(8)
    if len(head) < 8:
        return 0
    return int.from_bytes(head[4:8], 'little')


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='warehouse-') + '/'
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def content(self, name):
        with open(self.path(name), 'rb') as f:
            return f.read()

    def assertRussianError(self, message, file_name=None):
        self.assertRegex(message, CYRILLIC, message)
        if file_name:
            self.assertIn(file_name.upper(), message.upper(), message)


def engine_rows(directory, statement, **params):
    """Every record of a statement run by the engine (dbfsql), as dicts in result order."""
    args = [tool("dbfsql"), directory, statement] + [f"{k}={v}" for k, v in params.items()]
    out = run(args).stdout.decode("utf-8")
    rows = []
    for line in out.splitlines():
        row = json.loads(line)
        for key, value in row.items():
            if isinstance(value, str) and len(value) == 10 and value[4] == "-" and value[7] == "-":
                # dbfsql gives dates as YYYY-MM-DD; a text field of that shape does not occur here.
                try:
                    row[key] = datetime.date.fromisoformat(value)
                except ValueError:
                    pass
        rows.append(row)
    return rows


def engine_table(path):
    directory, name = os.path.split(path)
    return engine_rows(directory, f"SELECT * FROM '{name}'")


def dbfread_rows(path, encoding=None):
    dbfread = require_module("dbfread")
    table = dbfread.DBF(path, encoding=encoding) if encoding else dbfread.DBF(path)
    return [dict(record) for record in table], table.encoding


def python_dbf_rows(path, with_deleted=True):
    """The records as python3-dbf reads them (deleted ones too unless told), and its codepage."""
    dbf = require_module("dbf")
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        names = table.field_names
        rows = []
        for record in table:
            if not with_deleted and dbf.is_deleted(record):
                continue
            row = {}
            for name, value in zip(names, tuple(record)):
                if isinstance(value, str):
                    value = value.rstrip(" ")
                row[name.upper()] = value
            rows.append(row)
        return rows, str(table.codepage)
    finally:
        table.close()


def ogrinfo_rows(path, fields):
    """Records as ogrinfo shows them; an unset field (GDAL leaves blank dates unset) is None,
    "(null)" is None. `fields` gives each field's kind: 'C', 'N' (float), 'I' (int), 'D'."""
    require_program("ogrinfo")
    out = run(["ogrinfo", "-al", "-q", path]).stdout.decode("utf-8")
    rows = []
    current = None
    for line in out.splitlines():
        if line.startswith("OGRFeature("):
            current = {name: None for name in fields}
            rows.append(current)
            continue
        if current is None or not line.startswith("  ") or " = " not in line:
            continue
        head, value = line.strip().split(" = ", 1)
        name = head.split(" (", 1)[0].upper()
        if name not in fields:
            continue
        kind = fields[name]
        if value == "(null)":
            current[name] = None
        elif kind == "C":
            current[name] = value
        elif kind == "N":
            current[name] = float(value)
        elif kind == "I":
            current[name] = int(value)
        elif kind == "D":
            current[name] = datetime.datetime.strptime(value, "%Y/%m/%d").date()
    return rows


def as_float_numbers(rows):
    """JSON gives whole numbers as int: compare numbers as floats, the engine's kind."""
    out = []
    for row in rows:
        out.append({k: float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else v
                    for k, v in row.items()})
    return out


def dbf_layout(path):
    """The field descriptors stored in a table's header: (name, type, width, decimals)."""
    with open(path, "rb") as f:
        head = f.read(32)
        header_length = int.from_bytes(head[8:10], "little")
        descriptors = f.read(header_length - 32)
    fields = []
    for at in range(0, len(descriptors) - 31, 32):
        d = descriptors[at:at + 32]
        if d[0] == 0x0D:
            break
        fields.append((d[:11].split(b"\0", 1)[0].decode("ascii"), chr(d[11]), d[16], d[17]))
    return fields


# LibreOffice (soffice, headless) as a peer. Its dBase filter takes the character set as its
# option, and only as the number of its own text encoding: 30 is CP866, 34 is CP1251. A name
# (IBM_866, CP866) is not refused but gives UTF-8. It writes language byte 0 and reads a table
# in the character set it is given, whatever the table's language byte says.
LIBREOFFICE_CHARSETS = {"cp866": "30", "cp1251": "34"}
# CSV in: comma, double quote, UTF-8 (76), from line 1, no column formats, en-US (1033), a
# quoted field stays text, and unquoted ones are numbers, dates (YYYY-MM-DD) or TRUE/FALSE.
LIBREOFFICE_CSV_IN = "CSV:44,34,76,1,,1033,true,true"
# CSV out: comma, double quote, UTF-8, numbers as stored rather than as shown.
LIBREOFFICE_CSV_OUT = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false"


def soffice(sources, convert_to, infilter, outdir):
    """Converts every source into outdir in one headless LibreOffice run (its start-up is the
    slow part). Each run has a profile of its own, so runs side by side do not meet, and the C
    locale, in which LibreOffice writes dates as MM/DD/YYYY and numbers with a point. A failed
    conversion leaves the exit status 0: its "Error:" line on stderr tells it."""
    if shutil.which("soffice") is None:
        raise unittest.SkipTest("LibreOffice (soffice) is not installed")
    env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
    env.pop("LANGUAGE", None)
    with tempfile.TemporaryDirectory(prefix="warehouse-soffice-") as profile:
        result = subprocess.run(["soffice", "-env:UserInstallation=" + pathlib.Path(profile).as_uri(),
                                 "--headless", "--norestore", "--infilter=" + infilter,
                                 "--convert-to", convert_to, "--outdir", outdir] + list(sources),
                                capture_output=True, timeout=300, env=env)
    stderr = result.stderr.decode("utf-8", "replace")
    extension = convert_to.split(":", 1)[0]
    made = all(os.path.exists(os.path.join(outdir, os.path.splitext(os.path.basename(source))[0]
                                           + "." + extension)) for source in sources)
    if result.returncode != 0 or not made or any(line.startswith("Error") for line in stderr.splitlines()):
        # Without libreoffice-base-drivers there is no dBase filter: every dBase file fails so.
        raise AssertionError(f"soffice failed (exit status {result.returncode}): {stderr}")


def _libreoffice_csv_cell(value, kind, decimals):
    if value is None:
        return ""
    if kind == "C":
        return '"' + value.replace('"', '""') + '"'
    if kind == "D":
        return value.isoformat()
    if kind == "L":
        return "TRUE" if value else "FALSE"
    return f"{value:.{decimals}f}"


def libreoffice_write_dbf(directory, tables, codepage):
    """Writes each of `tables` ((file name, fields, rows); fields as (name, type, width,
    decimals); rows as value tuples) into `directory` with LibreOffice, in one run, from UTF-8
    CSV. The header row names each field's layout ("NCHTO,C,60", "OCN,N,12,2", "DOST,D",
    "FLAG,L"), which LibreOffice's dBase export takes as the field's type and width."""
    with tempfile.TemporaryDirectory(prefix="warehouse-lo-csv-") as work:
        sources = []
        for number, (name, fields, rows) in enumerate(tables):
            source = os.path.join(work, f"t{number}.csv")
            header = []
            for field, kind, width, decimals in fields:
                header.append(f"{field},{kind}" if kind in "DL" else
                              f"{field},{kind},{width},{decimals}" if kind == "N" else
                              f"{field},{kind},{width}")
            with open(source, "w", encoding="utf-8", newline="") as out:
                out.write(",".join(f'"{h}"' for h in header) + "\n")
                for row in rows:
                    out.write(",".join(_libreoffice_csv_cell(v, kind, decimals)
                                       for v, (_, kind, _, decimals) in zip(row, fields)) + "\n")
            sources.append(source)
        outdir = os.path.join(work, "out")
        soffice(sources, "dbf:dBase:" + LIBREOFFICE_CHARSETS[codepage], LIBREOFFICE_CSV_IN, outdir)
        for number, (name, _, _) in enumerate(tables):
            shutil.move(os.path.join(outdir, f"t{number}.dbf"), os.path.join(directory, name))


def _libreoffice_value(text, kind):
    if kind == "C":
        return text
    if text == "":
        return None
    if kind == "N":
        return float(text)
    if kind == "D":
        return datetime.datetime.strptime(text, "%m/%d/%Y").date()
    if kind == "L":
        return {"TRUE": True, "FALSE": False}[text]
    raise AssertionError(f"LibreOffice shows a field of type {kind}")


def libreoffice_rows(paths, codepage):
    """Each table as LibreOffice reads it in `codepage` (one run for all): a list, in the order
    of `paths`, of (fields as LibreOffice names them, as (name, type, width, decimals), and
    the records as dicts; numbers as float, a blank number, date or logical as None)."""
    with tempfile.TemporaryDirectory(prefix="warehouse-lo-dbf-") as work:
        sources = []
        for number, path in enumerate(paths):
            sources.append(os.path.join(work, f"t{number}.dbf"))
            shutil.copyfile(path, sources[-1])
        outdir = os.path.join(work, "out")
        soffice(sources, LIBREOFFICE_CSV_OUT, "dBase:" + LIBREOFFICE_CHARSETS[codepage], outdir)
        tables = []
        for number in range(len(paths)):
            with open(os.path.join(outdir, f"t{number}.csv"), encoding="utf-8", newline="") as f:
                lines = list(csv.reader(f))
            fields = []
            for cell in lines[0]:
                # A date or a logical comes without its width, the only one dBase has.
                name, kind, *size = cell.split(",")
                size = [int(n) for n in size] + [{"D": 8, "L": 1}.get(kind, 0), 0]
                fields.append((name, kind, size[0], size[1]))
            rows = [{name: _libreoffice_value(text, kind)
                     for (name, kind, _, _), text in zip(fields, line)} for line in lines[1:]]
            tables.append((fields, rows))
        return tables
