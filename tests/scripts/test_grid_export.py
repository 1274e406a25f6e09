"""The balances report as a storekeeper takes it out of the program: the file "Сохранить для
таблицы…" writes, read back by python's csv and by LibreOffice as its import dialog stands
when first opened, the clipboard text of "Копировать" as LibreOffice pastes it, and the print
of a 1,000-card report into a PDF file, A4 landscape and portrait, read back by pdftotext.

The report is the real window's, filled by "ОСТАТКИ" over 1,000 generated cards (tools/drive);
the files are what the window's commands write."""
import csv
import os
import re
import subprocess
import xml.etree.ElementTree as ElementTree
import zipfile

import script_support as s

HEADINGS = ['№ карт.', 'Цех-сдатчик ЧТО', 'Дата ост.', 'Код заказа', 'Код ЧТО',
            'Наименование ЧТО', 'Цена', 'Вес', '№ кладовщ.', '№ склада', 'Ед. изм.',
            'Кол-во на остатке']
TITLE = 'Остатки по складу готовой продукции'
CARDS = 1000

# LibreOffice's text import as it stands in a fresh profile (its CSVImport settings): comma,
# semicolon and tab all separate, '"' quotes, a quoted field is not forced to text, special
# numbers (dates) are not detected. The character set is the system's, UTF-8 on Debian
# (ru_RU.UTF-8), and the language Russian (1049), as on a storekeeper's desktop.
CSV_DIALOG_DEFAULTS = 'CSV:44/59/9,34,76,1,,1049,false,false'
# Its paste of plain text (ClipboardTextImport): tab only, special numbers detected.
PASTE_DEFAULTS = 'CSV:9,34,76,1,,1049,false,true'

OFFICE = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
TABLE = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
TEXT = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'


def ods_cells(path):
    """The first sheet of an .ods file: rows of (value type, value, shown text)."""
    with zipfile.ZipFile(path) as ods:
        root = ElementTree.fromstring(ods.read('content.xml'))
    rows = []
    for row in root.iter(TABLE + 'table-row'):
        cells = []
        for cell in row:
            if cell.tag not in (TABLE + 'table-cell', TABLE + 'covered-table-cell'):
                continue
            repeat = int(cell.get(TABLE + 'number-columns-repeated', '1'))
            shown = '\n'.join(''.join(p.itertext()) for p in cell.iter(TEXT + 'p'))
            kind = cell.get(OFFICE + 'value-type')
            value = cell.get(OFFICE + 'value', cell.get(OFFICE + 'date-value'))
            cells += [(kind, value, shown)] * min(repeat, 64)
        while cells and cells[-1][0] is None:
            cells.pop()
        if cells:
            rows.append(cells)
    return rows


class ReportOutOfTheProgram(s.TempDirTest):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.work = tempfile.mkdtemp(prefix='warehouse-export-') + '/'
        s.gen_tables(cls.work, '--products', CARDS, '--cards', CARDS)
        cls.csv = os.path.join(cls.work, 'Остатки.csv')
        cls.tsv = os.path.join(cls.work, 'copied.csv')  # the text filter wants this name
        cls.pdf = os.path.join(cls.work, 'Остатки.pdf')  # landscape, as the print dialog offers
        cls.portrait = os.path.join(cls.work, 'Остатки книжная.pdf')
        run = s.drive(cls.work, 'report', 'report-files', 'csv=' + cls.csv, 'tsv=' + cls.tsv,
                      'pdf=' + cls.pdf, 'report-files', 'pdf=' + cls.portrait,
                      'orientation=portrait')
        assert run.done and not run.messages, (run.messages, run.stderr[-2000:])
        cls.report = run.rows
        assert len(cls.report) == CARDS, len(cls.report)

    @classmethod
    def tearDownClass(cls):
        import shutil
        shutil.rmtree(cls.work, True)

    def test_csv_reads_back_in_python_as_the_report(self):
        with open(self.csv, 'rb') as f:
            raw = f.read()
        self.assertTrue(raw.startswith(b'\xef\xbb\xbf'), 'no UTF-8 byte order mark')
        with open(self.csv, encoding='utf-8-sig', newline='') as f:
            rows = list(csv.reader(f, delimiter=';'))
        self.assertEqual(rows[0], HEADINGS)
        self.assertEqual(rows[1:], self.report)

    def test_libreoffice_opens_the_csv_with_its_import_defaults(self):
        out = os.path.join(self.dir, 'out')
        s.soffice([self.csv], 'ods', CSV_DIALOG_DEFAULTS, out)
        rows = ods_cells(os.path.join(out, 'Остатки.ods'))
        self.assertEqual([shown for _, _, shown in rows[0]], HEADINGS)
        self.assertEqual(len(rows), CARDS + 1)
        for card, cells in zip(self.report, rows[1:]):
            self.assertEqual(len(cells), len(HEADINGS), cells)
            shown = [text for _, _, text in cells]
            # Texts arrive whole, Cyrillic and all, each in its own column; dates stay as shown.
            for column in (2, 5, 10):
                self.assertEqual(shown[column], card[column])
            # Prices, weights and quantities are numbers, the decimal comma read as Russian.
            for column in (6, 7, 11):
                kind, value, _ = cells[column]
                self.assertEqual(kind, 'float', (column, cells[column]))
                self.assertAlmostEqual(float(value), float(card[column].replace(',', '.')), 6)
            # Card numbers and codes of digits alone are numbers to a spreadsheet: their
            # leading zeros go unless the column is imported as text (told in the README).
            for column in (0, 1, 3):
                if card[column].isdigit():
                    self.assertEqual(cells[column][0], 'float', cells[column])
                    self.assertEqual(int(float(cells[column][1])), int(card[column]))

    def test_libreoffice_pastes_the_copied_text_into_cells(self):
        out = os.path.join(self.dir, 'out')
        s.soffice([self.tsv], 'ods', PASTE_DEFAULTS, out)
        rows = ods_cells(os.path.join(out, 'copied.ods'))
        self.assertEqual([shown for _, _, shown in rows[0]], HEADINGS)
        self.assertEqual(len(rows), CARDS + 1)
        for card, cells in zip(self.report, rows[1:]):
            self.assertEqual(cells[5][2], card[5])
            self.assertEqual(cells[6][0], 'float')
            self.assertAlmostEqual(float(cells[6][1]), float(card[6].replace(',', '.')), 6)
            self.assertEqual(cells[2][0], 'date', cells[2])  # the paste detects dates
            day, month, year = card[2].split('.')
            self.assertEqual(cells[2][1][:10], f'{year}-{month}-{day}')

    def test_print_holds_every_row_and_the_headings_on_every_page(self):
        s.require_program('pdftotext')
        for pdf, whole_designations in ((self.pdf, True), (self.portrait, False)):
            with self.subTest(pdf=os.path.basename(pdf)):
                self.check_print(pdf, whole_designations)

    def check_print(self, pdf, whole_designations):
        text = subprocess.run(['pdftotext', '-layout', pdf, '-'], capture_output=True,
                              check=True, text=True).stdout
        pages = text.split('\f')
        if pages and not pages[-1].strip():
            pages.pop()
        self.assertGreater(len(pages), 10)
        row_line = re.compile(r'^\s*(\d{4})\s+(\d\d)\s+(\d\d\.\d\d\.\d{4})\s+(\S+)\s+(\d{12})\s+(.*)$')
        printed = []
        for number, page in enumerate(pages, 1):
            self.assertIn(TITLE, page, number)
            self.assertIn(f'Лист {number} из {len(pages)}', page)
            # The heading row; headings of narrow columns break between their words.
            for word in ('№', 'Цех-сдатчик', 'Дата', 'Наименование ЧТО', 'Цена', 'Вес',
                         'кладовщ.', 'склада', 'Кол-во'):
                self.assertIn(word, page, number)
            for line in page.splitlines():
                match = row_line.match(line)
                if match:
                    printed.append((match.groups(), line))
        # Every card once, in the report's order, with its designation and quantity (on a
        # portrait page a long designation goes on over the next lines: its first word here).
        self.assertEqual([groups[0] for groups, _ in printed], [card[0] for card in self.report])
        for card, (groups, line) in zip(self.report, printed):
            self.assertEqual(groups[1:5], (card[1], card[2], card[3], card[4]))
            self.assertIn(card[5] if whole_designations else card[5].split()[0], line)
            self.assertTrue(line.rstrip().endswith(card[11]), (line, card[11]))


if __name__ == '__main__':
    s.main()
