"""Tables the engine writes are read by other dBase tools (dbfread, python3-dbf, GDAL's
ogrinfo, LibreOffice) with every value the same: the balance cards and receipts made by the
program's own CREATE TABLE statements and filled and edited through the engine's table
(tools/dbfwrite), the generated large-table set in CP866 and CP1251 (tools/gen_tables), and the
committed demo tables."""

import datetime
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import script_support as support  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The program's statements, as its create-table routine builds them.
CARDS_STATEMENT = (
    'CREATE TABLE "OSGP.DBF"(NKART CHARACTER(4), DOST DATE, CHTO CHARACTER(18), NCHTO CHARACTER(50), '
    "OCN DECIMAL(12,2), VES DECIMAL(10,3), NKL CHARACTER(1), NSKL CHARACTER(2), EI CHARACTER(2), "
    "CI CHARACTER(2), OST DECIMAL(5), KZK CHARACTER(6) )")
RECEIPTS_STATEMENT = (
    'CREATE TABLE "Prin.dbf"(NKL DECIMAL(2), CI CHARACTER(2), NCHTO CHARACTER(50), DOST DATE, '
    "KOL DECIMAL(10), NKOL DECIMAL(10) )")

CARD_KINDS = {"NKART": "C", "DOST": "D", "CHTO": "C", "NCHTO": "C", "OCN": "N", "VES": "N",
              "NKL": "C", "NSKL": "C", "EI": "C", "CI": "C", "OST": "I", "KZK": "C"}
RECEIPT_KINDS = {"NKL": "I", "CI": "C", "NCHTO": "C", "DOST": "D", "KOL": "I", "NKOL": "I"}
FIFTY = "ЮЯЭЬ.999999.999 " + "Ш" * 21 + " ёлочный узел"
assert len(FIFTY) == 50, len(FIFTY)

CARDS = [
    {"NKART": "0001", "DOST": datetime.date(2026, 12, 22), "CHTO": "800000000001",
     "NCHTO": 'Корпус редуктора "малый"', "OCN": 12.5, "VES": 1.25, "NKL": "3", "NSKL": "72",
     "EI": "01", "CI": "05", "OST": 7.0, "KZK": "З12345"},
    {"NKART": "0002", "DOST": datetime.date(2000, 2, 29), "CHTO": "800000000002",
     "NCHTO": "АБВГ.123456.789 ВАЛ-ШЕСТЕРНЯ d'Arc", "OCN": 999999999.99, "VES": 0.001,
     "NKL": "1", "NSKL": "72", "EI": "01", "CI": "12", "OST": 99999.0, "KZK": "000001"},
    {"NKART": "0003", "DOST": None, "CHTO": "", "NCHTO": FIFTY, "OCN": None, "VES": None,
     "NKL": "5", "NSKL": "72", "EI": "", "CI": "", "OST": None, "KZK": ""},
    {"NKART": "9999", "DOST": datetime.date(1999, 1, 1), "CHTO": "КОД", "NCHTO": "ъЪ ёЁ щЩ",
     "OCN": -3.25, "VES": 123456.789, "NKL": "2", "NSKL": "72", "EI": "01", "CI": "01",
     "OST": 0.0, "KZK": "ZZ"},
]
RECEIPTS = [
    {"NKL": 1.0, "CI": "05", "NCHTO": 'Корпус редуктора "малый"', "DOST": datetime.date(2026, 12, 22),
     "KOL": 40.0, "NKOL": 38.0},
    {"NKL": 5.0, "CI": "12", "NCHTO": FIFTY, "DOST": datetime.date(2010, 1, 30),
     "KOL": 9999999999.0, "NKOL": 0.0},
    {"NKL": None, "CI": "", "NCHTO": "Вал", "DOST": None, "KOL": None, "NKOL": None},
]


def as_argument(value):
    if value is None:
        return ""
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, float):
        return repr(value)
    return value


def ogr_normalised(rows, kinds):
    # dBase cannot tell an empty text from a blank one; GDAL shows it unset.
    return [{k: ("" if v is None and kinds[k] == "C" else v) for k, v in row.items()} for row in rows]


class EngineTablesRead(support.TempDirTest):
    def setUp(self):
        super().setUp()
        self.for_libreoffice = []

    def append(self, path, row):
        support.run([support.tool("dbfwrite"), path] + [f"{k}={as_argument(v)}" for k, v in row.items()])

    def assert_peers_read(self, path, rows, kinds, codepage):
        """Every peer reads exactly `rows`, and finds the codepage from the table's mark.
        LibreOffice, slow to start, reads a copy of the table as it is now later, together with
        the test's other tables (assert_libreoffice_reads)."""
        self.assertEqual(support.engine_table(path), rows)
        dbfread_rows, encoding = support.dbfread_rows(path)
        self.assertEqual(encoding, codepage)
        self.assertEqual(dbfread_rows, rows)
        dbf_rows, dbf_codepage = support.python_dbf_rows(path)
        self.assertTrue(dbf_codepage.startswith(codepage), dbf_codepage)
        self.assertEqual(dbf_rows, rows)
        self.assertEqual(ogr_normalised(support.ogrinfo_rows(path, kinds), kinds), rows)
        copies = self.path("for-libreoffice")
        os.makedirs(copies, exist_ok=True)
        copy = os.path.join(copies, f"{len(self.for_libreoffice)}_{os.path.basename(path)}")
        shutil.copyfile(path, copy)
        self.for_libreoffice.append((copy, rows, codepage))

    def assert_libreoffice_reads(self):
        """LibreOffice, told each table's codepage (it does not go by the table's mark), reads
        the tables given to assert_peers_read with every value and the fields' layout as stored;
        one LibreOffice run for each codepage."""
        for codepage in sorted({codepage for _, _, codepage in self.for_libreoffice}):
            with self.subTest(libreoffice=codepage):
                tables = [(copy, rows) for copy, rows, cp in self.for_libreoffice if cp == codepage]
                seen = support.libreoffice_rows([copy for copy, _ in tables], codepage)
                for (copy, rows), (fields, lo_rows) in zip(tables, seen):
                    self.assertEqual(fields, support.dbf_layout(copy), copy)
                    self.assertEqual(lo_rows, support.as_float_numbers(rows), copy)

    def test_cards_and_receipts_made_by_the_programs_statements(self):
        for statement, name, rows, kinds in [(CARDS_STATEMENT, "OSGP.DBF", CARDS, CARD_KINDS),
                                             (RECEIPTS_STATEMENT, "Prin.dbf", RECEIPTS, RECEIPT_KINDS)]:
            with self.subTest(table=name):
                support.engine_rows(self.dir, statement)
                path = self.path(name)
                self.assert_peers_read(path, [], kinds, "cp866")
                # One program run per record: each append must leave a complete, counted table.
                for row in rows:
                    self.append(path, row)
                self.assert_peers_read(path, rows, kinds, "cp866")
        self.assert_libreoffice_reads()

    def test_an_edit_in_place_is_what_the_peers_read(self):
        support.engine_rows(self.dir, CARDS_STATEMENT)
        path = self.path("OSGP.DBF")
        for row in CARDS:
            self.append(path, row)
        edited = dict(CARDS[1], DOST=datetime.date(2027, 1, 15), OST=12.0, NKL="4", OCN=None)
        support.run([support.tool("dbfwrite"), path, "--locate", f"NCHTO={CARDS[1]['NCHTO']}",
                     "DOST=2027-01-15", "OST=12", "NKL=4", "OCN="])
        self.assert_peers_read(path, [CARDS[0], edited, CARDS[2], CARDS[3]], CARD_KINDS, "cp866")
        self.assert_libreoffice_reads()

    def test_a_refused_value_leaves_the_file_as_it_was(self):
        support.engine_rows(self.dir, CARDS_STATEMENT)
        path = self.path("OSGP.DBF")
        self.append(path, CARDS[0])
        with open(path, "rb") as f:
            before = f.read()
        cases = [["NKART=00001"],                    # longer than C(4)
                 ["OST=100000"],                     # does not fit N(5)
                 ["NKART=0005", "DOST=2026-02-30"],  # no such day
                 ["NCHTO=" + "Ж" * 51]]
        for fields in cases:
            with self.subTest(fields=fields[-1][:20]):
                result = support.subprocess.run([support.tool("dbfwrite"), path] + fields,
                                                capture_output=True)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.strip())
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_generated_tables_in_both_codepages(self):
        kinds = {
            "KACZCH.DBF": {"NCHTO": "C", "OCN": "N", "CHTO": "C", "VES": "N", "EI": "C", "CI": "C", "KZK": "C"},
            "OSGP.DBF": CARD_KINDS,
            "ARA.DBF": {"CI": "C", "NCHTO": "C", "KOL": "I"},
            "Prin.dbf": RECEIPT_KINDS,
        }
        for codepage in ["866", "1251"]:
            directory = self.path(codepage)
            os.mkdir(directory)
            support.run([support.tool("gen_tables"), directory, "--products", "300", "--cards", "40",
                         "--handover", "30", "--receipts", "20", "--codepage", codepage])
            for name, table_kinds in kinds.items():
                with self.subTest(codepage=codepage, table=name):
                    path = os.path.join(directory, name)
                    rows = support.as_float_numbers(support.engine_table(path))
                    self.assertEqual(len(rows), {"KACZCH.DBF": 300, "OSGP.DBF": 40, "ARA.DBF": 30,
                                                 "Prin.dbf": 20}[name])
                    self.assert_peers_read(path, rows, table_kinds, "cp" + codepage)
            designations = [r["NCHTO"] for r in support.engine_table(os.path.join(directory, "KACZCH.DBF"))]
            self.assertEqual(len(set(d[:50] for d in designations)), len(designations))
            self.assertTrue(all(30 <= len(d) <= 60 for d in designations))
            self.assertTrue(any(d == d.upper() for d in designations))
            self.assertTrue(any(d != d.upper() for d in designations))
        self.assert_libreoffice_reads()

    def test_committed_demo_tables(self):
        demo = os.path.join(REPO, "demo")
        catalogue = support.as_float_numbers(support.engine_table(os.path.join(demo, "KACZCH.DBF")))
        handover = support.as_float_numbers(support.engine_table(os.path.join(demo, "ARA.DBF")))
        self.assert_peers_read(os.path.join(demo, "KACZCH.DBF"), catalogue,
                               {"NCHTO": "C", "OCN": "N", "CHTO": "C", "VES": "N", "EI": "C", "CI": "C",
                                "KZK": "C"}, "cp866")
        self.assert_peers_read(os.path.join(demo, "ARA.DBF"), handover,
                               {"CI": "C", "NCHTO": "C", "KOL": "I"}, "cp866")
        self.assertGreaterEqual(len(catalogue), 150)
        self.assertGreaterEqual(len(handover), 30)
        designations = {r["NCHTO"] for r in catalogue}
        self.assertEqual(len({d[:50] for d in designations}), len(catalogue))
        for delivery in handover:
            self.assertIn(delivery["NCHTO"], designations)
            self.assertIn(delivery["CI"], {f"{n:02d}" for n in range(1, 13)})
            self.assertEqual(delivery["KOL"], int(delivery["KOL"]))
        self.assertTrue(any(round(r["OCN"] * 100) % 100 for r in catalogue))  # kopecks
        self.assert_libreoffice_reads()


if __name__ == "__main__":
    support.main()
