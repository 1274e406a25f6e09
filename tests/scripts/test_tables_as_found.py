"""Tables as other tools leave them, read by the engine (tools/dbfsql): file names in another
letter case, field names in the table's codepage (as dbfread reads them), and headers or
records that disagree with the file, which are refused with an error naming the file instead
of read shifted."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import script_support as support  # noqa: E402

ROWS = [("Болт М6", 12.5), ("Гайка М6", 3.0), ("Кожух старый", 7.25)]


def dbfsql(directory, statement):
    """Exit status, JSON rows and stderr of one statement run by the engine."""
    result = subprocess.run([support.tool("dbfsql"), directory, statement], capture_output=True)
    out = result.stdout.decode("utf-8")  # strict: the output must be valid UTF-8
    return result.returncode, [json.loads(line) for line in out.splitlines()], \
        result.stderr.decode("utf-8")


def write_catalogue(path, field_name=b"NCHTO", rows=ROWS, after_fields=b"\r", live=b" "):
    """A CP866 catalogue by python3-dbf's rules, written byte by byte so the field name may
    hold Cyrillic letters (dbf tools store it in the table's codepage); its third record is
    deleted. after_fields ends the descriptors (the terminator, and what some writers put after
    it or in its place); live is the flag of the other records."""
    fields = [(field_name, b"C", 20, 0), (b"OCN", b"N", 8, 2)]
    header_length = 32 + 32 * len(fields) + len(after_fields)
    record_length = 1 + sum(f[2] for f in fields)
    header = bytearray(32)
    header[0] = 0x03
    header[1:4] = bytes([126, 12, 25])
    header[4:8] = len(rows).to_bytes(4, "little")
    header[8:10] = header_length.to_bytes(2, "little")
    header[10:12] = record_length.to_bytes(2, "little")
    header[29] = 0x65  # CP866
    for name, kind, width, decimals in fields:
        descriptor = bytearray(32)
        descriptor[0:len(name)] = name
        descriptor[11:12] = kind
        descriptor[16] = width
        descriptor[17] = decimals
        header += descriptor
    header += after_fields
    records = b""
    for i, (text, price) in enumerate(rows):
        flag = b"*" if i == 2 else live
        records += flag + text.encode("cp866").ljust(20) + \
            (b" " * 8 if price is None else f"{price:8.2f}".encode())
    with open(path, "wb") as f:
        f.write(bytes(header) + records + b"\x1a")


class TablesAsFound(support.TempDirTest):
    def test_a_table_named_in_another_letter_case_is_read(self):
        for name in ("kaczch.dbf", "Kaczch.dbf", "KACZCH.dbf"):
            with self.subTest(name=name):
                for old in os.listdir(self.dir):
                    os.remove(self.path(old))
                write_catalogue(self.path(name))
                status, rows, error = dbfsql(self.dir, "SELECT * FROM 'KACZCH.DBF'")
                self.assertEqual(status, 0, error)
                self.assertEqual(rows, [{"NCHTO": t, "OCN": p} for t, p in ROWS[:2]])

    def test_two_files_differing_only_in_letter_case_are_named_both(self):
        write_catalogue(self.path("kaczch.dbf"))
        write_catalogue(self.path("Kaczch.DBF"))
        status, rows, error = dbfsql(self.dir, "SELECT * FROM 'KACZCH.DBF'")
        self.assertEqual((status, rows), (1, []))
        self.assertIn(self.path("kaczch.dbf"), error)
        self.assertIn(self.path("Kaczch.DBF"), error)
        # Nor is a table created beside them.
        status, _, error = dbfsql(self.dir, 'CREATE TABLE "KACZCH.DBF" (NCHTO CHARACTER(4))')
        self.assertEqual(status, 1)
        self.assertEqual(sorted(os.listdir(self.dir)), ["Kaczch.DBF", "kaczch.dbf"])

    def test_field_names_are_decoded_from_the_tables_codepage(self):
        dbfread = support.require_module("dbfread")
        write_catalogue(self.path("NAMES.DBF"), field_name="ИМЯ".encode("cp866"))
        status, rows, error = dbfsql(self.dir, "SELECT * FROM 'NAMES.DBF'")
        self.assertEqual(status, 0, error)
        self.assertEqual([list(r) for r in rows], [["ИМЯ", "OCN"]] * 2)
        peer = dbfread.DBF(self.path("NAMES.DBF"), encoding="cp866")
        self.assertEqual(peer.field_names, ["ИМЯ", "OCN"])

    def test_headers_and_records_out_of_place_are_refused_naming_the_file(self):
        write_catalogue(self.path("GOOD.DBF"))
        with open(self.path("GOOD.DBF"), "rb") as f:
            good = f.read()
        header = int.from_bytes(good[8:10], "little")
        record = int.from_bytes(good[10:12], "little")

        def header_length(value):
            return good[:8] + value.to_bytes(2, "little") + good[10:]

        damages = {
            "header length one byte long": header_length(header + 1),
            "header length a record long": header_length(header + record),
            "header length the file size": header_length(len(good)),
            "first record flagged with a letter": good[:header] + b"B" + good[header + 1:],
            "second record flagged with a letter": good[:header + record] + b"B" + good[header + record + 1:],
            "a stray byte in the records": good[:header + 5] + b"#" + good[header + 5:],
        }
        for what, data in damages.items():
            with self.subTest(damage=what):
                path = self.path("BAD.DBF")
                with open(path, "wb") as f:
                    f.write(data)
                status, rows, error = dbfsql(self.dir, "SELECT * FROM 'BAD.DBF'")
                self.assertEqual((status, rows), (1, []))
                self.assertIn(path, error)

    def test_no_header_length_record_length_flag_or_stray_byte_is_read_shifted(self):
        # Every value of the header and record lengths, every flag byte of each record and a
        # byte put in at every place after the header: each table is read exactly as written
        # (or as its flags say, when a flag becomes another valid mark) or refused naming
        # its file, never read otherwise. The same of the table written with blanks after its
        # terminator, with no terminator (its header length holding the descriptors), with a
        # first record of blank fields, and with 0x00 flags.
        blank_first = [("", None)] + ROWS[1:]
        variants = {
            "as written": {},
            "blanks after the terminator": {"after_fields": b"\r     "},
            "no terminator": {"after_fields": b""},
            "a blank in the terminator's place": {"after_fields": b" "},
            "a first record of blank fields": {"rows": blank_first},
            "0x00 flags": {"live": b"\0"},
        }
        for variant, how in variants.items():
            with self.subTest(variant=variant):
                self.sweep(**how)

    def sweep(self, rows=ROWS, **how):
        write_catalogue(self.path("GOOD.DBF"), rows=rows, **how)
        with open(self.path("GOOD.DBF"), "rb") as f:
            good = f.read()

        def shown(indices):
            return [{"NCHTO": rows[i][0], "OCN": rows[i][1]} for i in indices]
        _, expected, _ = dbfsql(self.dir, "SELECT * FROM 'GOOD.DBF'")
        self.assertEqual(expected, shown([0, 1]))
        header = int.from_bytes(good[8:10], "little")
        record = int.from_bytes(good[10:12], "little")
        mutants = []
        for value in range(header + 3 * record + 2):
            mutants.append((f"header length {value}", good[:8] + value.to_bytes(2, "little") + good[10:]))
        for value in range(3 * record):
            mutants.append((f"record length {value}", good[:10] + value.to_bytes(2, "little") + good[12:]))
        marked = {}
        for r in range(len(rows)):
            at = header + r * record
            for flag in range(256):
                data = good[:at] + bytes([flag]) + good[at + 1:]
                mutants.append((f"record {r + 1} flag {flag:#04x}", data))
                # A blank and 0x00 mark a live record, '*' a deleted one.
                if flag in (0x00, 0x20, 0x2A):
                    marked[data] = shown([i for i in range(len(rows))
                                          if (i == r and flag != 0x2A) or (i != r and i != 2)])
        for at in range(header, len(good)):
            mutants.append((f"stray byte at {at}", good[:at] + b"#" + good[at:]))
        path = self.path("M.DBF")
        for what, data in mutants:
            with open(path, "wb") as f:
                f.write(data)
            status, read, error = dbfsql(self.dir, "SELECT * FROM 'M.DBF'")
            if status == 0:
                self.assertEqual(read, marked.get(data, expected), what)
            else:
                self.assertEqual(status, 1, what)
                self.assertIn(path, error, what)


if __name__ == "__main__":
    support.main()
