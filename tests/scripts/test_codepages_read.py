"""Tables in every codepage other dBase tools write: python3-dbf marks its codepage with the
language-driver byte, GDAL's ogr2ogr names it in a .cpg file beside the table, and tools that
mark a Western codepage (or none) on Russian text. The engine (tools/dbfsql) reads every text as
dbfread reads it in the table's real codepage, and finds it again by an equality condition."""

import csv
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import script_support as support  # noqa: E402

WESTERN = ["Föryngringsskog", "Återväxt på hygget", "Garçon élevé, Größe 5", "plain"]
CENTRAL = ["Zażółć gęślą jaźń", "Příliš žluťoučký kůň", "Árvíztűrő tükörfúrógép"]
RUSSIAN = ['Черт 7 - БОЛТ М6 "ОЦИНКОВАННЫЙ"', "Ёлка искусственная", "Шайба 10", "plain"]

# python3-dbf's codepage, the texts, and the mark it writes
PYTHON_DBF = [
    ("cp437", WESTERN, 0x01), ("cp850", WESTERN, 0x02), ("cp1252", WESTERN, 0x03),
    ("mac_roman", WESTERN, 0x04), ("cp865", ["Blåbærsyltetøy", "plain"], 0x08),
    ("cp861", ["Þórður Ásgeirsson"], 0x67), ("cp860", ["Ação e coração"], 0x24),
    ("cp863", ["Garçon élevé"], 0x1C), ("cp852", CENTRAL, 0x1F), ("cp1250", CENTRAL, 0xC8),
    ("mac_latin2", CENTRAL[:1], 0x97), ("cp857", ["Çalışkan öğrenci"], 0x6B),
    ("cp1254", ["Çalışkan öğrenci"], 0xCA), ("cp737", ["Καλημέρα κόσμε"], 0x6A),
    ("cp1253", ["Καλημέρα κόσμε"], 0xCB), ("cp1255", ["שלום עולם"], 0x7D),
    ("cp1256", ["مرحبا بالعالم"], 0x7E), ("cp874", ["ภาษาไทย"], 0x50),
    ("cp932", ["日本語のテキスト", "東京"], 0x13), ("cp936", ["中文字符"], 0x4D),
    ("cp949", ["한국어 텍스트"], 0x4E), ("cp950", ["中文字體"], 0x4F),
    ("cp866", RUSSIAN, 0x26), ("cp1251", RUSSIAN, 0xC9), ("mac_cyrillic", RUSSIAN, 0x96),
]


class CodepagesRead(support.TempDirTest):
    def check(self, path, texts, encoding=None):
        """The engine reads the texts as dbfread does (in `encoding`, or by the table's mark)
        and as they were written, and finds each by equality."""
        reference = [r["NAME"] for r in support.read_dbfread(path, encoding)]
        self.assertEqual(reference, texts)
        self.assertEqual([r["NAME"] for r in support.engine_table(path)], reference)
        directory, name = os.path.split(path)
        for text in texts:
            rows = support.engine_rows(directory, f"SELECT NAME FROM '{name}' WHERE NAME = :T", T=text)
            self.assertEqual(rows, [{"NAME": text}], text)

    def test_python_dbf_marks(self):
        dbf = support.require_module("dbf")
        for codepage, texts, mark in PYTHON_DBF:
            with self.subTest(codepage=codepage):
                path = self.path(f"pydbf_{codepage}.dbf")
                table = dbf.Table(path, "NAME C(60)", dbf_type="db3", codepage=codepage)
                table.open(dbf.READ_WRITE)
                for text in texts:
                    table.append((text,))
                table.close()
                with open(path, "rb") as f:
                    self.assertEqual(f.read(30)[29], mark)
                self.check(path, texts)

    def test_gdal_cpg_files(self):
        support.require_program("ogr2ogr")
        for encoding, texts in [("CP1252", WESTERN), ("ISO-8859-1", WESTERN), ("CP1250", CENTRAL),
                                ("ISO-8859-2", CENTRAL), ("KOI8-R", RUSSIAN), ("ISO-8859-5", RUSSIAN),
                                ("CP1251", RUSSIAN), ("CP866", RUSSIAN), ("UTF-8", RUSSIAN[:3] + WESTERN)]:
            with self.subTest(encoding=encoding):
                source = self.path(f"source_{encoding}.csv")
                with open(source, "w", newline="", encoding="utf-8") as out:
                    writer = csv.writer(out)
                    writer.writerow(["ID", "NAME"])
                    for i, text in enumerate(texts):
                        writer.writerow([i, text])
                path = self.path(f"gdal_{encoding}.dbf")
                support.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", f"ENCODING={encoding}", path, source])
                with open(path[:-4] + ".cpg") as f:
                    named = f.read().strip()
                self.check(path, texts, named)

    def test_russian_under_a_western_mark_or_none(self):
        """Tools that write 0x57, 0x03 or 0 on Russian text: the text decides."""
        dbf = support.require_module("dbf")
        for codepage in ["cp866", "cp1251"]:
            for mark in [0x57, 0x03, 0x00]:
                with self.subTest(codepage=codepage, mark=mark):
                    path = self.path(f"marked_{codepage}_{mark:02x}.dbf")
                    table = dbf.Table(path, "NAME C(60)", dbf_type="db3", codepage=codepage)
                    table.open(dbf.READ_WRITE)
                    for text in RUSSIAN:
                        table.append((text,))
                    table.close()
                    with open(path, "r+b") as f:
                        f.seek(29)
                        f.write(bytes([mark]))
                    self.check(path, RUSSIAN, codepage)


if __name__ == "__main__":
    support.main()
