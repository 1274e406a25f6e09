"""The program on tables that other tools wrote, and its own tables read back by other tools.

Catalogues and hand-over lists are made from CSV by python3-dbf, GDAL (ogr2ogr), shapelib
(dbfcreate/dbfadd) and LibreOffice, each in CP866 and in CP1251. The program (through its real
windows, driven by tools/drive) must list the same designations and prices, and the balance
cards and receipts it saves must read back with the same values in python3-dbf, dbfread,
ogrinfo, dbfdump and LibreOffice."""
import csv
import os
import re
import shutil
import subprocess
import tempfile

import script_support as s

CATALOGUE_FIELDS = [('NCHTO', 'C', 60, 0), ('OCN', 'N', 12, 2), ('CHTO', 'C', 18, 0),
                    ('VES', 'N', 10, 3), ('EI', 'C', 2, 0), ('CI', 'C', 2, 0),
                    ('KZK', 'C', 6, 0)]
HAND_OVER_FIELDS = [('CI', 'C', 2, 0), ('NCHTO', 'C', 60, 0), ('KOL', 'N', 10, 0)]

# Designations as storekeepers meet them: capitals and small letters, Ё, a quote, Latin
# letters among the Cyrillic, a designation longer than the cards' 50 characters.
PRODUCTS = [
    ('ЖМТС.301245.010 Болт М8 оцинкованный', 1.5),
    ('ЖМТС.301245.011 ГАЙКА М8', 0.3),
    ('ЖМТС.301245.012 Шайба "гровер" 8', 0.05),
    ('ЖМТС.301245.013 Ёмкость заливная', 1234567.89),
    ('AB-17 Корпус редуктора (Ч)', 25.5),
    ('ЖМТС.301245.014 Вал приводной ведущий шлицевой с канавкой', 100),
    ('ЯЧСМИТЬБЮ.ЭЖДЛОРПАВЫФ щзхъ', 7),
]
DELIVERIES = [('07', PRODUCTS[0][0], 5), ('12', PRODUCTS[3][0], 40), ('07', PRODUCTS[4][0], 3),
              ('03', PRODUCTS[5][0], 1)]


def catalogue_rows():
    return [[name, price, '8000%04d' % n, round(0.25 * n, 3), '01', '%02d' % n, 'З%d' % n]
            for n, (name, price) in enumerate(PRODUCTS, 1)]


def hand_over_rows():
    return [list(d) for d in DELIVERIES]


def shown_number(value):
    """A number as the program shows it: shortest form, decimal comma."""
    return ('%.15g' % float(value)).replace('.', ',')


def write_csv(path, fields, rows):
    with open(path, 'w', newline='', encoding='utf-8') as f:
        writer = csv.writer(f)
        writer.writerow([name for name, *_ in fields])
        writer.writerows(rows)


def each_table(write):
    """A writer of one table at a time as a writer of all the run's tables."""
    def writer(directory, tables, codepage):
        for name, fields, rows in tables:
            write(directory, name, fields, rows, codepage)
    writer.__name__ = write.__name__
    return writer


@each_table
def with_python_dbf(directory, name, fields, rows, codepage):
    import dbf
    layout = '; '.join('%s %s(%d%s)' % (n, t, w, ',%d' % d if t == 'N' else '')
                     for n, t, w, d in fields)
    table = dbf.Table(os.path.join(directory, name), layout, codepage=codepage)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(tuple(row))
    table.close()


@each_table
def with_ogr2ogr(directory, name, fields, rows, codepage):
    base = os.path.join(directory, os.path.splitext(name)[0] + '_src')
    write_csv(base + '.csv', fields, rows)
    types = ['"String(%d)"' % w if t == 'C' else '"Real(%d.%d)"' % (w, d) if d
             else '"Integer(%d)"' % w for _, t, w, d in fields]
    with open(base + '.csvt', 'w') as f:
        f.write(','.join(types) + '\n')
    target = os.path.join(directory, name)
    subprocess.run(['ogr2ogr', '-f', 'ESRI Shapefile', '-lco', 'ENCODING=' + codepage.upper(),
                    target, base + '.csv'], check=True, capture_output=True)
    for extension in ('.csv', '.csvt'):
        os.remove(base + extension)


@each_table
def with_shapelib(directory, name, fields, rows, codepage):
    target = os.path.join(directory, name)
    arguments = ['dbfcreate', target]
    for n, t, w, d in fields:
        arguments += ['-s', n, str(w)] if t == 'C' else ['-n', n, str(w), str(d)]
    subprocess.run(arguments, check=True, capture_output=True)
    for row in rows:
        values = [str(v).encode(codepage) for v in row]
        subprocess.run([b'dbfadd', target.encode()] + values, check=True, capture_output=True)


def with_libreoffice(directory, tables, codepage):
    """All the tables in one LibreOffice run (its start-up is slow), from CSV."""
    s.libreoffice_write_dbf(directory, tables, codepage)


WRITERS = [with_python_dbf, with_ogr2ogr, with_shapelib, with_libreoffice]
CODEPAGES = ['cp866', 'cp1251']


def ogrinfo_records(path):
    out = subprocess.run(['ogrinfo', '-ro', '-al', '-q', path], check=True, capture_output=True,
                         text=True).stdout
    records = []
    for line in out.splitlines():
        if line.startswith('OGRFeature'):
            records.append({})
            continue
        match = re.match(r'  (\w+) \((\w+)\) = (.*)$', line)
        if match and records:
            name, kind, value = match.groups()
            records[-1][name] = float(value) if kind in ('Real', 'Integer', 'Integer64') else value
    return records


def marked_codepage(path):
    """The codepage that a table's language-driver byte or its .cpg file names."""
    cpg = os.path.splitext(path)[0] + '.cpg'
    if os.path.exists(cpg):
        with open(cpg) as f:
            return {'866': 'cp866', '1251': 'cp1251', 'utf-8': 'utf-8'}.get(
                f.read().strip().lower().replace('cp', '').replace('utf8', 'utf-8'))
    with open(path, 'rb') as f:
        mark = f.read(30)[29]
    return {0x26: 'cp866', 0x65: 'cp866', 0x57: 'cp1251', 0xC9: 'cp1251'}.get(mark)


def dbfdump_records(path):
    """dbfdump gives the bytes as stored: decoded here by the table's own codepage mark."""
    codepage = marked_codepage(path)
    out = subprocess.run(['dbfdump', '-m', path], check=True, capture_output=True).stdout
    records = []
    for line in out.split(b'\n'):
        if line.startswith(b'Record:'):
            records.append({})
            continue
        name, colon, value = line.partition(b':')
        if colon and records:
            records[-1][name.decode('ascii')] = value[1:].decode(codepage).strip()
    return records


def write_tables(writer, directory, tables, codepage):
    """The writer's tables under the file names the program looks for (shapelib and GDAL choose
    the extension's case themselves)."""
    writer(directory, tables, codepage)
    for name, _, _ in tables:
        stem = os.path.splitext(name)[0]
        for present in os.listdir(directory):
            if os.path.splitext(present)[0] == stem and present.lower().endswith('.dbf'):
                os.rename(os.path.join(directory, present), os.path.join(directory, name))


class OtherToolsTables(s.TempDirTest):
    def check_one(self, writer, codepage, saved):
        """`saved` gets copies of the saved tables with what they must hold, for LibreOffice to
        read all of them in one run at the end."""
        write_tables(writer, self.dir, [('KACZCH.DBF', CATALOGUE_FIELDS, catalogue_rows()),
                                        ('ARA.DBF', HAND_OVER_FIELDS, hand_over_rows())], codepage)

        # The catalogue as the main window lists it.
        run = s.drive(self.dir, 'list')
        self.assertEqual(run.errors(), [])
        self.assertEqual(run.rows, [[name, shown_number(price)] for name, price in PRODUCTS])

        # A card for every product (card number = row, quantity 1 + row), every delivery
        # accepted in full by storekeeper 2, and what the windows then show.
        run = s.drive(self.dir, 'save-cards', 'storekeeper=3', 'receipts', 'storekeeper=2',
                      'report', 'accepted', 'values')
        self.assertEqual(run.errors(), [])
        report, accepted, values = (run.rows[:len(PRODUCTS)],
                                    run.rows[len(PRODUCTS):len(PRODUCTS) + len(DELIVERIES)],
                                    run.rows[len(PRODUCTS) + len(DELIVERIES):])
        self.assertEqual([r[5] for r in report], [name[:50].rstrip() for name, _ in PRODUCTS])
        self.assertEqual([r[6] for r in report], [shown_number(p) for _, p in PRODUCTS])
        self.assertEqual([r[1] for r in accepted], [d[1][:50].rstrip() for d in DELIVERIES])
        prices = dict(PRODUCTS)
        self.assertEqual([r[2] for r in values],
                         [shown_number(d[2] * prices[d[1]]) for d in DELIVERIES])

        expected_cards = [
            {'NKART': '%04d' % row, 'NCHTO': name[:50].rstrip(), 'OCN': price,
             'CHTO': '8000%04d' % (row + 1), 'NKL': '3', 'NSKL': '72', 'OST': 1 + row,
             'CI': '%02d' % (row + 1), 'KZK': 'З%d' % (row + 1)}
            for row, (name, price) in enumerate(PRODUCTS)]
        expected_receipts = [{'NKL': 2, 'CI': ci, 'NCHTO': name[:50].rstrip(), 'KOL': kol,
                              'NKOL': kol} for ci, name, kol in DELIVERIES]
        cards = self.path('OSGP.DBF')
        receipts = self.path('Prin.dbf')
        readers = {
            'python3-dbf': lambda path: s.read_dbf(path),
            'dbfread': lambda path: s.read_dbfread(path),
            'ogrinfo': ogrinfo_records,
            'dbfdump': dbfdump_records,
        }
        for reader, read in readers.items():
            with self.subTest(reader=reader):
                self.assertRecords(read(cards), expected_cards)
                self.assertRecords(read(receipts), expected_receipts)
        for path, expected in [(cards, expected_cards), (receipts, expected_receipts)]:
            copy = os.path.join(saved, '%d_%s' % (len(self.saved), os.path.basename(path)))
            shutil.copyfile(path, copy)
            self.assertIn(marked_codepage(path), CODEPAGES, path)
            self.saved.append((copy, expected, marked_codepage(path)))

    def assertRecords(self, records, expected):
        self.assertEqual(len(records), len(expected))
        for record, want in zip(records, expected):
            for field, value in want.items():
                got = record[field]
                if isinstance(value, (int, float)):
                    got = float(got)
                elif not isinstance(got, str):
                    got = str(got)
                self.assertEqual(got, value, field)

    def test_tables_of_other_tools_in_both_codepages(self):
        saved = tempfile.mkdtemp(prefix='warehouse-saved-')
        self.addCleanup(shutil.rmtree, saved, True)
        self.saved = []
        for writer in WRITERS:
            for codepage in CODEPAGES:
                with self.subTest(writer=writer.__name__, codepage=codepage):
                    for name in os.listdir(self.dir):
                        os.remove(self.path(name))
                    self.check_one(writer, codepage, saved)
        # LibreOffice goes by the codepage it is told, not by the table's mark: it is told the
        # mark's codepage.
        for codepage in sorted({codepage for _, _, codepage in self.saved}):
            with self.subTest(reader='libreoffice', codepage=codepage):
                tables = [(copy, expected) for copy, expected, cp in self.saved if cp == codepage]
                seen = s.libreoffice_rows([copy for copy, _ in tables], codepage)
                for (copy, expected), (_, records) in zip(tables, seen):
                    with self.subTest(table=os.path.basename(copy)):
                        self.assertRecords(records, expected)


if __name__ == '__main__':
    s.main()
