"""Every field type of the tables other programs write is read by the engine (tools/dbfsql) to
its value, as dbfread and python3-dbf read it: dBase III with its .dbt, FoxPro with its .fpt,
Visual FoxPro's binary numbers, currency, date and time, memos and null flags (python3-dbf),
GDAL's shapefile tables; and, as bytes built here for what no writer at hand makes, dBase IV
and dBase 7 tables with their memo files, numbers in exponent notation, headers without a
terminator and 0x00 flags. A memo whose file is missing reads as null, said once on stderr;
a type nobody defines is refused naming the table and the field."""

import base64
import csv
import datetime
import decimal
import json
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import script_support as support  # noqa: E402

LONG_MEMO = "Паспорт изделия: " + "корпус, крышка, вал; " * 40 + "конец."  # crosses 512-byte blocks
assert len(LONG_MEMO.encode("cp866")) > 600


def dbfsql(directory, name):
    """Status, rows (as JSON gives them) and stderr of SELECT * from one table."""
    result = subprocess.run([support.tool("dbfsql"), directory, f"SELECT * FROM '{name}'"],
                            capture_output=True)
    rows = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    return result.returncode, rows, result.stderr.decode("utf-8")


def canonical(value):
    """A peer's value in dbfsql's terms: numbers as float, dates and times in ISO form (to the
    millisecond), bytes as base64, text as it is."""
    if isinstance(value, bool) or value is None:
        return value
    if type(value).__name__ == "NullType":  # python3-dbf's Null
        return None
    if isinstance(value, (int, float, decimal.Decimal)):
        return float(value)
    if isinstance(value, datetime.datetime):
        ms = round(value.microsecond / 1000)
        value = value.replace(microsecond=0) + datetime.timedelta(milliseconds=ms)
        text = value.strftime("%Y-%m-%dT%H:%M:%S")
        return text + (".%03d" % (ms % 1000) if ms % 1000 else "")
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, bytes):
        return base64.b64encode(value).decode("ascii")
    return value


def ours(directory, name):
    status, rows, error = dbfsql(directory, name)
    if status != 0:
        raise AssertionError(f"dbfsql refused {name}: {error}")
    return [{k: canonical(v) for k, v in row.items()} for row in rows], error


def dbfread_table(path, encoding):
    dbfread = support.require_module("dbfread")
    rows = []
    for record in dbfread.DBF(path, encoding=encoding, char_decode_errors="strict"):
        rows.append({k.upper(): canonical(v) for k, v in record.items()})
    return rows


def python_dbf_table(path):
    return [{k: canonical(v) for k, v in row.items()}
            for row in support.python_dbf_rows(path, with_deleted=False)[0]]


def dbase7_long(value):
    return struct.pack(">I", (value & 0xFFFFFFFF) ^ 0x80000000)


def dbase7_double(value):
    bits = struct.unpack(">Q", struct.pack(">d", value))[0]
    bits = bits ^ 0x8000000000000000 if value >= 0 else bits ^ 0xFFFFFFFFFFFFFFFF
    return struct.pack(">Q", bits)


def julian_day(date):
    return date.toordinal() + 1721425


def write_table(path, version, fields, records, codepage="cp866", language=0x65, after_fields=b"\r",
                descriptor_size=32, flag=b" "):
    """A table byte by byte: fields are (name, type, width, decimals[, Visual FoxPro's flags]),
    records lists of each field's bytes (padded here)."""
    level7 = descriptor_size == 48
    first = 68 if level7 else 32
    header_length = first + descriptor_size * len(fields) + len(after_fields)
    record_length = 1 + sum(f[2] for f in fields)
    header = bytearray(first)
    header[0] = version
    header[1:4] = bytes([126, 12, 25])
    header[4:8] = len(records).to_bytes(4, "little")
    header[8:10] = header_length.to_bytes(2, "little")
    header[10:12] = record_length.to_bytes(2, "little")
    header[29] = language
    for name, kind, width, decimals, *flags in fields:
        d = bytearray(descriptor_size)
        d[0:len(name)] = name.encode("ascii")
        if level7:
            d[32], d[33], d[34] = ord(kind), width, decimals
        else:
            d[11], d[16], d[17], d[18] = ord(kind), width, decimals, flags[0] if flags else 0
        header += d
    header += after_fields
    body = b""
    for values in records:
        body += flag
        for (name, kind, width, *_), raw in zip(fields, values):
            if isinstance(raw, str):
                raw = raw.encode(codepage)
            assert len(raw) <= width, (name, raw)
            body += raw.ljust(width, b" ")
    with open(path, "wb") as f:
        f.write(bytes(header) + body + b"\x1a")


def dbase4_memo_file(path, memos, block_size=512):
    """A dBase IV .dbt: the block size at byte 20, each memo behind FF FF 08 00 and its length
    with those eight bytes. Returns each memo's block number."""
    blocks = bytearray(block_size)
    blocks[20:22] = block_size.to_bytes(2, "little")
    numbers = []
    for memo in memos:
        numbers.append(len(blocks) // block_size)
        entry = b"\xff\xff\x08\x00" + (len(memo) + 8).to_bytes(4, "little") + memo
        entry += b"\x1a" * (-len(entry) % block_size)
        blocks += entry
    blocks[0:4] = (len(blocks) // block_size).to_bytes(4, "little")
    with open(path, "wb") as f:
        f.write(bytes(blocks))
    return numbers


class FieldTypesRead(support.TempDirTest):
    def assertReadAlike(self, name, engine_rows, peer_rows, peer, skip=lambda row, field: False,
                        blank_memo=()):
        """Every value the peer reads, the engine reads alike. python3-dbf shows a memo without
        a block as '' where dbfread and the engine have null: blank_memo names such fields."""
        self.assertEqual(len(engine_rows), len(peer_rows), f"{name}: records ({peer})")
        for i, (mine, theirs) in enumerate(zip(engine_rows, peer_rows)):
            for field, value in theirs.items():
                if skip(i, field):
                    continue
                with self.subTest(table=name, peer=peer, record=i + 1, field=field):
                    got = mine.get(field, "<absent>")
                    if field in blank_memo and got is None:
                        got = ""
                    self.assertEqual(got, value)

    def test_python_dbf_tables_with_memos_binary_numbers_and_null_flags(self):
        dbf = support.require_module("dbf")
        when = datetime.datetime(2026, 12, 22, 14, 30, 5)
        tables = {
            # dBase III with its .dbt: 512-byte blocks, each memo ended by 0x1A.
            "DB3.DBF": ("db3", "cp866", "NCHTO C(40); OCN N(12,2); NOTE M; DOST D; FLAG L", [
                ("Корпус малый", 12.5, LONG_MEMO, datetime.date(2026, 1, 30), True),
                ("Вал", 0.01, "", None, None),
                ("Гайка М6", -3.25, "одна строка\r\nи вторая", datetime.date(1999, 12, 31), False),
            ]),
            # FoxPro 2 with memo (0xF5): .fpt blocks with type and length; G holds bytes.
            "FOX.DBF": ("fp", "cp866", "NCHTO C(40); OCN F(12,3); NOTE M; PIC G; FLAG L", [
                ("Корпус малый", 1234567.891, LONG_MEMO, b"\x00\x01\x02\xffrisunok", True),
                ("Вал", -0.5, "", b"", False),
            ]),
            # Visual FoxPro: I, B (double), Y (currency), T, M, G and nullable fields.
            "VFP.DBF": ("vfp", "cp1251",
                        "NCHTO C(40); OCN B; PR Y; KOL I; TS T; NOTE M; PIC G; "
                        "N2 N(8,2) null; D D null; BL B null; Q I null", [
                ("Корпус малый", 12.5, decimal.Decimal("100.1234"), 7, when, LONG_MEMO,
                 b"\x89PNG\r\n", 3.5, datetime.date(2026, 1, 1), 2.75, -42),
                ("Вал", -3.25, decimal.Decimal("-0.0001"), -2147483647, None, "", b"",
                 dbf.Null, dbf.Null, dbf.Null, dbf.Null),
                ("Гайка М6", 1e300, decimal.Decimal("922337203685.4775"), 2147483646,
                 datetime.datetime(2000, 2, 29, 0, 0, 0, 250000), "текст", b"x", 0, None, 0.0, 0),
            ]),
        }
        nulls = {("VFP.DBF", 1, f) for f in ("N2", "D", "BL", "Q")}
        for name, (kind, codepage, layout, rows) in tables.items():
            with self.subTest(table=name):
                path = self.path(name)
                table = dbf.Table(path, layout, dbf_type=kind, codepage=codepage)
                table.open(dbf.READ_WRITE)
                for row in rows:
                    table.append(row)
                table.close()
                engine_rows, error = ours(self.dir, name)
                self.assertEqual(error, "")
                self.assertEqual(engine_rows[0]["NOTE"], LONG_MEMO)
                self.assertReadAlike(name, engine_rows, python_dbf_table(path), "python3-dbf",
                                     blank_memo={"NOTE", "PIC"})
                # dbfread reads no null flags: the fields they mark are python3-dbf's to judge.
                self.assertReadAlike(name, engine_rows, dbfread_table(path, codepage), "dbfread",
                                     skip=lambda row, field: (name, row, field) in nulls)
                if name == "VFP.DBF":
                    self.assertEqual([engine_rows[1][f] for f in ("N2", "D", "BL", "Q")], [None] * 4)
                    self.assertEqual(engine_rows[0]["PR"], 100.1234)
                    self.assertEqual(engine_rows[2]["TS"], "2000-02-29T00:00:00.250")

    def test_gdal_shapefile_table(self):
        support.require_program("ogr2ogr")
        source = self.path("source.csv")
        rows = [("Корпус малый", "139.45052", "1234567890123", "2026/12/22"),
                ("Вал", "-0.000125", "-7", ""), ("", "", "", "1999/01/01")]
        with open(source, "w", newline="", encoding="utf-8") as out:
            writer = csv.writer(out)
            writer.writerow(["NCHTO", "OCN", "KOL", "DOST"])
            writer.writerows(rows)
        with open(self.path("source.csvt"), "w") as out:
            out.write("String(40),Real,Integer64,Date\n")
        path = self.path("gis.dbf")
        support.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=CP1251", path, source])
        engine_rows, _ = ours(self.dir, "gis.dbf")
        self.assertEqual(engine_rows[0]["OCN"], 139.45052)
        self.assertReadAlike("gis.dbf", engine_rows, dbfread_table(path, "cp1251"), "dbfread")

    def test_dbase_iv_and_7_tables_with_their_memo_files(self):
        # dBase IV (0x8B): text and binary memos in a .dbt of 1024-byte blocks.
        memos = [LONG_MEMO.encode("cp866"), b"\x00\x01\x02\x03", "Вал".encode("cp866")]
        blocks = dbase4_memo_file(self.path("DB4.DBT"), memos, block_size=1024)
        write_table(self.path("DB4.DBF"), 0x8B,
                    [("NCHTO", "C", 20, 0), ("NOTE", "M", 10, 0), ("BIN", "B", 10, 0)],
                    [["Корпус", b"%10d" % blocks[0], b"%10d" % blocks[1]],
                     ["Вал", b"%10d" % blocks[2], b" " * 10]])
        engine_rows, error = ours(self.dir, "DB4.DBF")
        self.assertEqual(error, "")
        self.assertEqual(engine_rows, [
            {"NCHTO": "Корпус", "NOTE": LONG_MEMO, "BIN": base64.b64encode(memos[1]).decode()},
            {"NCHTO": "Вал", "NOTE": "Вал", "BIN": None}])

        # dBase 7 (0x8C): 48-byte descriptors after the language driver's name; its long
        # integers, autoincrement, doubles and timestamps stored big-endian to sort as bytes.
        when = datetime.datetime(2026, 12, 22, 14, 30, 5, 125000)
        stamp = julian_day(when.date()) * 86400000 + (14 * 3600 + 30 * 60 + 5) * 1000 + 125
        notes = dbase4_memo_file(self.path("db7.dbt"), [b"Note seven"])
        write_table(self.path("db7.dbf"), 0x8C,
                    [("DESIGNATION", "C", 20, 0), ("QTY", "I", 4, 0), ("ID", "+", 4, 0),
                     ("PRICE", "O", 8, 0), ("WHEN", "@", 8, 0), ("OCN", "N", 10, 2),
                     ("DOST", "D", 8, 0), ("OK", "L", 1, 0), ("NOTE", "M", 10, 0)],
                    [["Bolt", dbase7_long(-5), dbase7_long(1), dbase7_double(-12.75),
                      dbase7_double(float(stamp)), "     12.50", "20261222", "T", b"%10d" % notes[0]],
                     ["Nut", dbase7_long(2147483647), dbase7_long(2), dbase7_double(0.1),
                      b"\0" * 8, "", "", "?", ""]],
                    descriptor_size=48, language=0x57)
        engine_rows, error = ours(self.dir, "db7.dbf")
        self.assertEqual(error, "")
        self.assertEqual(engine_rows, [
            {"DESIGNATION": "Bolt", "QTY": -5.0, "ID": 1.0, "PRICE": -12.75,
             "WHEN": "2026-12-22T14:30:05.125", "OCN": 12.5, "DOST": "2026-12-22", "OK": True,
             "NOTE": "Note seven"},
            {"DESIGNATION": "Nut", "QTY": 2147483647.0, "ID": 2.0, "PRICE": 0.1, "WHEN": None,
             "OCN": None, "DOST": None, "OK": None, "NOTE": None}])

    def test_visual_foxpro_varying_fields_and_null_flags(self):
        # Visual FoxPro's own bits: a V or Q field's length bit, then a nullable field's null
        # bit, in field order; a shorter value's length in its last byte.
        fields = [("NCHTO", "C", 10, 0), ("NAME", "V", 10, 0, 0x02), ("RAW", "Q", 6, 0, 0x04),
                  ("OCN", "N", 8, 2, 0x02), ("_NullFlags", "0", 1, 0, 0x05)]
        write_table(self.path("VAR.DBF"), 0x32, fields, [
            ["Болт", "Болт".encode("cp1251").ljust(9, b"\0") + b"\x04", b"\x01\x02\0\0\0\x02", "    1.50", b"\x05"],
            ["Вал", b"", b"abcdef", "", b"\x0a"],
            ["Кожух", "Кожух12345", b"\0" * 6, "   12.00", b"\x04"],
        ], codepage="cp1251", language=0xC9, after_fields=b"\r" + b"\0" * 263)
        engine_rows, error = ours(self.dir, "VAR.DBF")
        self.assertEqual(error, "")
        b64 = lambda b: base64.b64encode(b).decode()
        self.assertEqual(engine_rows, [
            {"NCHTO": "Болт", "NAME": "Болт", "RAW": b64(b"\x01\x02"), "OCN": 1.5, "_NULLFLAGS": b64(b"\x05")},
            {"NCHTO": "Вал", "NAME": None, "RAW": b64(b"abcdef"), "OCN": None, "_NULLFLAGS": b64(b"\x0a")},
            {"NCHTO": "Кожух", "NAME": "Кожух12345", "RAW": "", "OCN": 12.0, "_NULLFLAGS": b64(b"\x04")}])

    def test_exponent_numbers_missing_terminators_and_zero_flags(self):
        fields = [("NCHTO", "C", 12, 0), ("OCN", "N", 19, 11), ("VES", "F", 19, 11)]
        records = [["Болт", "1.3945052E+02", "1.166785e+001"],
                   ["Гайка", "-2.5E-3", "+4"],
                   ["Шайба", "*******************", ""]]
        expected = [{"NCHTO": "Болт", "OCN": 139.45052, "VES": 11.66785},
                    {"NCHTO": "Гайка", "OCN": -0.0025, "VES": 4.0},
                    {"NCHTO": "Шайба", "OCN": None, "VES": None}]
        variants = {
            "as written": {},
            "0x00 flags": {"flag": b"\0"},
            "blanks after the terminator": {"after_fields": b"\r   "},
            "another byte in the terminator's place": {"after_fields": b"\0"},
            "no terminator at all": {"after_fields": b""},
        }
        for variant, how in variants.items():
            with self.subTest(variant=variant):
                path = self.path("GIS.DBF")
                write_table(path, 0x03, fields, [[r[0], r[1].rjust(19), r[2].rjust(19)] for r in records], **how)
                engine_rows, _ = ours(self.dir, "GIS.DBF")
                self.assertEqual(engine_rows, expected)
                # dbfread stops at a missing terminator and passes over 0x00 flags (GDAL and
                # shapelib read both).
                if variant in ("as written", "blanks after the terminator"):
                    self.assertEqual(dbfread_table(path, "cp866"), expected)

    def test_missing_memo_file_reads_null_and_says_so_once(self):
        dbf = support.require_module("dbf")
        path = self.path("note.dbf")
        table = dbf.Table(path, "NCHTO C(20); NOTE M", dbf_type="fp", codepage="cp866")
        table.open(dbf.READ_WRITE)
        for text in ("Болт", "Гайка", "Вал"):
            table.append((text, "мемо " + text))
        table.close()
        with open(self.path("note.fpt"), "rb") as f:
            fpt = f.read()
        with open(path, "rb") as f:
            table_bytes = f.read()
        header_length = int.from_bytes(table_bytes[8:10], "little")
        # The first record's NOTE (after its flag and NCHTO) gives its block; the .fpt its size.
        first_block = int(table_bytes[header_length + 21:header_length + 31]) * int.from_bytes(fpt[6:8], "big")
        # Found beside the table in another letter case.
        os.rename(self.path("note.fpt"), self.path("NOTE.FPT"))
        engine_rows, error = ours(self.dir, "note.dbf")
        self.assertEqual([r["NOTE"] for r in engine_rows], ["мемо Болт", "мемо Гайка", "мемо Вал"])
        self.assertEqual(error, "")
        os.remove(self.path("NOTE.FPT"))
        status, rows, error = dbfsql(self.dir, "note.dbf")
        self.assertEqual(status, 0, error)
        self.assertEqual(rows, [{"NCHTO": t, "NOTE": None} for t in ("Болт", "Гайка", "Вал")])
        self.assertEqual(len(error.splitlines()), 1, error)
        self.assertIn(self.path("note.fpt"), error)
        # A damaged memo reads as null, the rest of the table as written: the first memo's
        # length says more than the file holds, the others lie beyond its end.
        with open(self.path("note.fpt"), "wb") as f:
            f.write(fpt[:first_block + 4] + b"\x7f\xff\xff\xff")
        status, rows, error = dbfsql(self.dir, "note.dbf")
        self.assertEqual(status, 0, error)
        self.assertEqual(rows, [{"NCHTO": t, "NOTE": None} for t in ("Болт", "Гайка", "Вал")])

    def test_a_type_nobody_defines_is_refused_naming_table_and_field(self):
        write_table(self.path("ODD.DBF"), 0x03, [("NCHTO", "C", 10, 0), ("ODD", "X", 4, 0)],
                    [["Болт", "abcd"]])
        status, rows, error = dbfsql(self.dir, "ODD.DBF")
        self.assertEqual((status, rows), (1, []))
        self.assertIn(self.path("ODD.DBF"), error)
        self.assertIn("ODD", error.replace(self.path("ODD.DBF"), ""))
        self.assertIn("«X»", error)


if __name__ == "__main__":
    support.main()
