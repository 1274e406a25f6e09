"""Shared helpers of the script tests: the built tools, the window driver, table checks."""
import argparse
import os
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
    parser.add_argument('--build', required=True)
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def tool(name):
    path = os.path.join(BUILD, 'tools', name)
    if not os.path.exists(path):
        raise unittest.SkipTest(name + ' is not built')
    return path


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
    """Every record of a table as a dict of field name to value, through python3-dbf."""
    import dbf
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        names = table.field_names
        rows = []
        for record in table:
            if dbf.is_deleted(record):
                continue
            row = {}
            for name in names:
                value = record[name]
                row[name.upper()] = value.rstrip() if isinstance(value, str) else value
            rows.append(row)
        return rows
    finally:
        table.close()


def read_dbfread(path, encoding=None):
    import dbfread
    table = dbfread.DBF(path, encoding=encoding, char_decode_errors='strict')
    return [{k: (v.rstrip() if isinstance(v, str) else v) for k, v in r.items()} for r in table]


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
