"""Tables written by other dBase tools (python3-dbf, GDAL's ogr2ogr, shapelib's dbfcreate and
dbfadd, LibreOffice's dBase export) in CP866 and CP1251 are read by the engine (tools/dbfsql)
with every value the same, and its equality and LIKE conditions find the same records in them."""

import csv
import datetime
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import script_support as support  # noqa: E402

FULL_WIDTH = "ЖЁЛТ.000001.001 " + "Щ" * 20 + " корпус-переходник ЯЮЭ" + "ъ" * 2
assert len(FULL_WIDTH) == 60, len(FULL_WIDTH)

# NCHTO, OCN, DOST, KOL, FLAG
ROWS = [
    ('Корпус "малый" ёж', 12.5, datetime.date(2026, 12, 22), 7, True),
    ("АБВГ.123456.789 КОРПУС РЕДУКТОРА МАЛЫЙ", 1234567.89, datetime.date(1999, 1, 1), 999999999, False),
    ("Вал-шестерня d'Arc", 0.01, datetime.date(2000, 2, 29), 0, True),
    ("Ёлка ЁЖ ъЪ эЭ юЮ яЯ щЩ", -3.25, datetime.date(2010, 1, 30), -42, False),
    (FULL_WIDTH, 0.0, datetime.date(2026, 1, 1), 1, True),
    ("Вал", None, None, None, None),
    ("", 76.5, datetime.date(1970, 12, 31), 25, None),
]
NAMES = ["NCHTO", "OCN", "DOST", "KOL", "FLAG"]
CODEPAGES = ["cp866", "cp1251"]


def expected(fields):
    return [{name: row[NAMES.index(name)] for name in fields} for row in ROWS]


class PeerTablesRead(support.TempDirTest):
    def check_engine_reads(self, path, fields, rows=None):
        self.assertEqual(support.engine_table(path), rows if rows is not None else expected(fields))
        directory, name = os.path.split(path)
        # Conditions are tested on the file's bytes in its codepage: both must find exactly
        # the records Python finds.
        for text, _, _, _, _ in ROWS:
            if not text:
                continue
            with self.subTest(equals=text):
                rows = support.engine_rows(directory, f"SELECT NCHTO FROM '{name}' WHERE NCHTO = :N", N=text)
                self.assertEqual(rows, [{"NCHTO": text}])
        # LIKE is case-sensitive, in Cyrillic too.
        for part in ["орпус", "ОРПУС", "Ё", "ё", "\"", "'"]:
            with self.subTest(like=part):
                rows = support.engine_rows(directory, f"SELECT NCHTO FROM '{name}' WHERE NCHTO LIKE :P",
                                           P=f"%{part}%")
                self.assertEqual([r["NCHTO"] for r in rows], [r[0] for r in ROWS if part in r[0]])

    def test_python_dbf_dbase_iii(self):
        dbf = support.require_module("dbf")
        for codepage in CODEPAGES:
            with self.subTest(codepage=codepage):
                path = self.path(f"pydbf_{codepage}.dbf")
                table = dbf.Table(path, "NCHTO C(60); OCN N(12,2); DOST D; KOL N(10,0); FLAG L",
                                  dbf_type="db3", codepage=codepage)
                table.open(dbf.READ_WRITE)
                for row in ROWS:
                    table.append(row)
                table.close()
                self.check_engine_reads(path, NAMES)

    def test_gdal_ogr2ogr_from_csv(self):
        support.require_program("ogr2ogr")
        fields = ["NCHTO", "OCN", "DOST", "KOL"]
        source = self.path("source.csv")
        with open(source, "w", newline="", encoding="utf-8") as out:
            writer = csv.writer(out)
            writer.writerow(fields)
            for text, price, date, count, _ in ROWS:
                writer.writerow([text, "" if price is None else f"{price:.2f}",
                                 "" if date is None else date.strftime("%Y/%m/%d"),
                                 "" if count is None else str(count)])
        with open(self.path("source.csvt"), "w") as out:
            out.write("String(60),Real(12.2),Date,Integer(10)\n")
        for encoding in ["CP866", "CP1251"]:
            with self.subTest(encoding=encoding):
                path = self.path(f"gdal_{encoding}.dbf")
                support.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", f"ENCODING={encoding}",
                             path, source])
                self.assertTrue(os.path.exists(path[:-4] + ".cpg"))
                self.check_engine_reads(path, fields)

    def test_shapelib_dbfcreate_dbfadd(self):
        support.require_program("dbfcreate")
        support.require_program("dbfadd")
        fields = ["NCHTO", "OCN", "KOL"]
        for codepage in CODEPAGES:
            with self.subTest(codepage=codepage):
                path = self.path(f"shapelib_{codepage}.dbf")
                support.run(["dbfcreate", path, "-s", "NCHTO", "60", "-n", "OCN", "12", "2",
                             "-n", "KOL", "10", "0"])
                # shapelib stores the bytes it is given and marks no Cyrillic codepage: the
                # engine has to tell the codepage from the text.
                for text, price, _, count, _ in ROWS:
                    support.run(["dbfadd", path, text.encode(codepage),
                                 "" if price is None else f"{price:.2f}",
                                 "" if count is None else str(count)])
                self.check_engine_reads(path, fields)

    def test_libreoffice_from_csv(self):
        fields = [("NCHTO", "C", 60, 0), ("OCN", "N", 12, 2), ("DOST", "D", 8, 0),
                  ("KOL", "N", 10, 0), ("FLAG", "L", 1, 0)]
        # LibreOffice has no blank number or logical: it writes an empty cell as 0 and F.
        stored = [dict(row, OCN=row["OCN"] or 0.0, KOL=row["KOL"] or 0, FLAG=bool(row["FLAG"]))
                  for row in expected(NAMES)]
        for codepage in CODEPAGES:
            with self.subTest(codepage=codepage):
                path = self.path(f"libreoffice_{codepage}.dbf")
                support.libreoffice_write_dbf(self.dir, [(os.path.basename(path), fields, ROWS)],
                                              codepage)
                self.assertEqual(support.dbf_layout(path), fields)
                # Its bytes are the codepage's, not UTF-8.
                with open(path, "rb") as f:
                    self.assertIn(ROWS[3][0].encode(codepage), f.read())
                self.check_engine_reads(path, NAMES, stored)


if __name__ == "__main__":
    support.main()
