"""Shared helpers of the interoperability scripts: the build's tools, the peer tools, and
readers that turn every peer's view of a table into plain Python values (text without its
padding, float, int, datetime.date, bool or None) so that rows compare value by value."""

import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = None


def take_build_argument():
    """Removes --build DIR from sys.argv (unittest must not see it) and remembers DIR."""
    global BUILD_DIR
    args = sys.argv[1:]
    if "--build" in args:
        i = args.index("--build")
        BUILD_DIR = args[i + 1]
        del args[i:i + 2]
    else:
        BUILD_DIR = os.environ.get("BUILD_DIR", "build")
    sys.argv[1:] = args


def tool(name):
    path = os.path.join(BUILD_DIR, "tools", name)
    if not os.path.exists(path):
        raise unittest.SkipTest(f"{name} is not built in {BUILD_DIR}")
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


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="warehouse-interop-")
        self.dir = self._tmp.name
        self.addCleanup(self._tmp.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)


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


def python_dbf_rows(path):
    dbf = require_module("dbf")
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        names = table.field_names
        rows = []
        for record in table:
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
