"""Faults as users meet them, through the real windows (tools/drive): a process killed in the
middle of a save, damaged tables, a full disk, a read-only directory, two copies of the program
saving into the same tables at once. After each, python3-dbf reads the tables and the program
starts on them."""
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import script_support as s


def catalogue(directory):
    """Designation and price of every catalogue product, in record order."""
    return [(r['NCHTO'], r['OCN']) for r in s.read_dbf(os.path.join(directory, 'KACZCH.DBF'))]


def card_ok(test, card, products):
    """A stored card as a save of row r of the full listing writes it (drive's defaults)."""
    row = int(card['NKART'])
    designation, price = products[row]
    test.assertEqual(card['NCHTO'], designation[:50].rstrip())
    test.assertEqual(card['OCN'], price)
    test.assertEqual(card['OST'], 1 + row % 500)
    test.assertEqual(card['NKL'], '1')
    test.assertEqual(card['NSKL'], '72')
    test.assertIsNotNone(card['DOST'])
    return row


class KilledSave(s.TempDirTest):
    ROWS = 10000

    def setUp(self):
        super().setUp()
        s.gen_tables(self.dir, '--products', self.ROWS)
        self.products = catalogue(self.dir)

    def check_cards_and_restart(self, expected_rows=None):
        cards = s.read_dbf(self.path('OSGP.DBF'))
        rows = [card_ok(self, card, self.products) for card in cards]
        self.assertEqual(len(rows), len(set(rows)), 'a product has two cards')
        if expected_rows is not None:
            self.assertEqual(sorted(rows), expected_rows)
        # The program starts on what was left, lists every card, and a new save completes it.
        run = s.drive(self.dir, 'report', 'save-cards')
        self.assertTrue(run.done, run.stderr)
        self.assertEqual(run.errors(), [m for m in run.errors() if m.startswith('Введенные')])
        self.assertEqual(len(run.rows), len(cards))
        self.assertEqual(len(s.read_dbf(self.path('OSGP.DBF'))), self.ROWS)
        return rows

    def test_kill_at_a_known_row_keeps_every_posted_card(self):
        # Every 100th row lacks its quantity, so the save shows a message there; the 50th such
        # message comes at row 4999, where the process kills itself.
        run = s.drive(self.dir, 'save-cards', 'gap=100', 'kill-at-message=50')
        self.assertEqual(run.returncode, -signal.SIGKILL)
        self.assertFalse(run.done)
        self.assertEqual(len(run.messages), 50)
        posted = [r for r in range(4999) if r % 100 != 99]
        self.check_cards_and_restart(posted)

    def test_kill_at_any_moment_leaves_readable_complete_cards(self):
        for fraction in (0.05, 0.3, 0.6):
            with self.subTest(fraction=fraction):
                cards = self.path('OSGP.DBF')
                if os.path.exists(cards):
                    os.remove(cards)
                child = s.start_drive(self.dir, 'save-cards')
                deadline = time.monotonic() + 60
                while (not os.path.exists(cards) or
                       s.header_record_count(cards) < self.ROWS * fraction):
                    self.assertIsNone(child.poll(), 'the save ended before it was killed')
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.0005)
                child.kill()
                child.communicate()
                rows = self.check_cards_and_restart()
                self.assertGreaterEqual(len(rows), int(self.ROWS * fraction))
                self.assertLess(len(rows), self.ROWS)
                # Cards are appended in row order: what is there is a prefix of the rows.
                self.assertEqual(sorted(rows), list(range(len(rows))))


def truncated(data):
    return data[:10]


def header_beyond_file(data):
    data = bytearray(data)
    data[8:10] = (60000).to_bytes(2, 'little')
    return bytes(data)


def not_a_table(data):
    return 'Это не таблица, а текст.\n'.encode('utf-8') * 20


def broken_field_list(data):
    # The first field's descriptor: its name wiped and its type made unknown, width 0.
    data = bytearray(data)
    data[32:43] = b'\0' * 11
    data[43] = ord('?')
    data[48] = 0
    return bytes(data)


def lengths(data):
    return int.from_bytes(data[8:10], 'little'), int.from_bytes(data[10:12], 'little')


def with_header_length(data, length):
    data = bytearray(data)
    data[8:10] = length.to_bytes(2, 'little')
    return bytes(data)


# A header length that disagrees with the end of the field list: every record read shifted.
def header_one_byte_long(data):
    header, _ = lengths(data)
    return with_header_length(data, header + 1)


def header_a_record_long(data):
    header, record = lengths(data)
    return with_header_length(data, header + record)


def header_the_file_size(data):
    return with_header_length(data, min(len(data), 0xFFFF))


# Flag bytes other than a blank, 0x00 or '*': the records are not where the header puts them.
def middle_record_flagged_with_a_letter(data):
    header, record = lengths(data)
    count = int.from_bytes(data[4:8], 'little')
    data = bytearray(data)
    data[header + (count // 2) * record] = ord('B')
    return bytes(data)


def stray_byte_in_the_records(data):
    header, record = lengths(data)
    at = header + record // 2
    return data[:at] + b'#' + data[at:]


DAMAGES = [truncated, header_beyond_file, not_a_table, broken_field_list, header_one_byte_long,
           header_a_record_long, header_the_file_size, middle_record_flagged_with_a_letter,
           stray_byte_in_the_records]


class WrongDriverCommandLine(s.TempDirTest):
    """A wrong command line of the driver ends it with status 2 and its reason, the windows
    torn down in order (no signal, no sanitizer report), and writes nothing."""

    def test_wrong_options_and_commands_end_cleanly(self):
        s.gen_tables(self.dir, '--products', 20)
        cases = [
            (['save-cards', 'quantity=x'], 'quantity is not a whole number'),
            (['list', 'receipts', 'first=1.5'], 'first is not a whole number'),
            (['no-such-command'], 'unknown command no-such-command'),
        ]
        before = sorted(os.listdir(self.dir))
        for commands, reason in cases:
            with self.subTest(commands=commands):
                run = s.drive(self.dir, *commands)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(reason, run.stderr)
                self.assertFalse(run.done)
                self.assertEqual(sorted(os.listdir(self.dir)), before)


class DamagedTables(s.TempDirTest):
    def setUp(self):
        super().setUp()
        s.gen_tables(self.dir, '--products', 50, '--handover', 20)
        # Good cards and receipts to damage.
        run = s.drive(self.dir, 'save-cards', 'count=10', 'receipts', 'count=10')
        self.assertEqual(run.errors(), [])
        self.good = {}
        for name in ('KACZCH.DBF', 'ARA.DBF', 'OSGP.DBF', 'Prin.dbf'):
            with open(self.path(name), 'rb') as f:
                self.good[name] = f.read()

    def damage(self, name, how):
        for table, data in self.good.items():
            with open(self.path(table), 'wb') as f:
                f.write(how(data) if table == name else data)

    def test_damaged_catalogue_at_start_is_reported_and_the_program_goes_on(self):
        for how in DAMAGES:
            with self.subTest(damage=how.__name__):
                self.damage('KACZCH.DBF', how)
                run = s.drive(self.dir, 'list', 'report', 'save-cards', 'count=3')
                self.assertTrue(run.done, run.stderr)
                self.assertGreaterEqual(len(run.messages), 1)
                self.assertRussianError(run.messages[0], 'KACZCH.DBF')
                self.assertEqual(run.rows[0], ['', ''])   # one empty row in the main grid
                self.assertEqual(len(run.rows), 1 + 10)   # the report still lists the cards
                # The save finds no catalogue record to copy from: the cards stay as they were.
                self.assertEqual(self.content('OSGP.DBF'), self.good['OSGP.DBF'])

    def test_damaged_cards_table_at_a_save_and_a_report_changes_nothing(self):
        for how in DAMAGES:
            with self.subTest(damage=how.__name__):
                self.damage('OSGP.DBF', how)
                damaged = self.content('OSGP.DBF')
                run = s.drive(self.dir, 'save-cards', 'count=20', 'report', 'list')
                self.assertTrue(run.done, run.stderr)
                self.assertEqual(len(run.messages), 2, run.messages)
                for message in run.messages:
                    self.assertRussianError(message, 'OSGP.DBF')
                self.assertNotIn(s.SAVED, run.messages)
                self.assertEqual(self.content('OSGP.DBF'), damaged)
                self.assertEqual(len(run.rows), 50)  # the main window still lists the catalogue

    def test_damaged_hand_over_list_is_reported_and_nothing_is_received(self):
        for how in DAMAGES:
            with self.subTest(damage=how.__name__):
                self.damage('ARA.DBF', how)
                run = s.drive(self.dir, 'receipts', 'accepted')
                self.assertTrue(run.done, run.stderr)
                self.assertRussianError(run.messages[0], 'ARA.DBF')
                self.assertEqual(run.messages[1:], [s.SAVED])
                self.assertEqual(self.content('Prin.dbf'), self.good['Prin.dbf'])
                self.assertEqual(len(run.rows), 10)

    def test_damaged_receipts_table_at_a_save_and_a_listing_changes_nothing(self):
        for how in DAMAGES:
            with self.subTest(damage=how.__name__):
                self.damage('Prin.dbf', how)
                damaged = self.content('Prin.dbf')
                run = s.drive(self.dir, 'receipts', 'accepted', 'values', 'list')
                self.assertTrue(run.done, run.stderr)
                self.assertEqual(len(run.messages), 3, run.messages)
                for message in run.messages:
                    self.assertRussianError(message, 'Prin.dbf')
                self.assertEqual(self.content('Prin.dbf'), damaged)
                # "Принято" keeps the hand-over listing's 20 rows; then the catalogue's 50.
                self.assertEqual(len(run.rows), 20 + 50)


def can_mount():
    if os.geteuid() != 0 or not shutil.which('unshare'):
        return False
    probe = tempfile.mkdtemp()
    try:
        return subprocess.run(['unshare', '-m', 'sh', '-c',
                               'mount -t tmpfs -o size=64k tmpfs "$0"', probe],
                              capture_output=True).returncode == 0
    finally:
        os.rmdir(probe)


def drive_on_mount(directory, mount_options, commands):
    """The driver in a private mount namespace, `directory` covered by a tmpfs that gets the
    directory's tables first and then `mount_options` (for example remount,ro)."""
    script = ('set -e; d="$1"; shift; cp -a "$d" "$d.copy"; '
              'mount -t tmpfs -o size=16m tmpfs "$d"; cp -a "$d.copy/." "$d"; '
              'mount -o remount,' + mount_options + ' "$d"; '
              'rm -rf "$d.copy"; "$@"; cp -a "$d/." "$d.copy"; umount "$d"; '
              'cp -a "$d.copy/." "$d"; rm -rf "$d.copy"')
    result = subprocess.run(['unshare', '-m', 'sh', '-c', script, 'sh', directory.rstrip('/'),
                             s.tool('drive'), directory] + commands,
                            capture_output=True, text=True, timeout=300,
                            env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    return s.Run(result.returncode, result.stdout, result.stderr)


class FullDisk(s.TempDirTest):
    def setUp(self):
        super().setUp()
        s.gen_tables(self.dir, '--products', 3000, '--handover', 3000)
        self.products = catalogue(self.dir)

    def assertWholeRecords(self, name):
        """The table ends with its last counted record and the end mark: no piece of a record
        that did not fit is left behind."""
        with open(self.path(name), 'rb') as f:
            data = f.read()
        count = int.from_bytes(data[4:8], 'little')
        header, record = int.from_bytes(data[8:10], 'little'), int.from_bytes(data[10:12], 'little')
        self.assertEqual(len(data), header + count * record + 1, name)
        self.assertEqual(data[-1:], b'\x1a', name)

    def check_after_full_disk(self, run):
        self.assertTrue(run.done, run.stderr)
        self.assertWholeRecords('OSGP.DBF')
        errors = [m for m in run.messages if m != s.SAVED]
        self.assertEqual(len(errors), 1, run.messages)
        self.assertRussianError(errors[0])
        self.assertNotIn(s.SAVED, run.messages)
        cards = s.read_dbf(self.path('OSGP.DBF'))
        rows = [card_ok(self, card, self.products) for card in cards]
        self.assertEqual(sorted(rows), list(range(len(rows))))
        self.assertLess(len(rows), 3000)
        # Once there is room again, the same save completes: no card is missing or doubled.
        run = s.drive(self.dir, 'save-cards')
        self.assertEqual(run.errors(), [m for m in run.errors() if m.startswith('Введенные')])
        rows = [card_ok(self, card, self.products) for card in s.read_dbf(self.path('OSGP.DBF'))]
        self.assertEqual(sorted(rows), list(range(3000)))

    def test_file_size_limit_at_a_save_of_cards(self):
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))
        self.check_after_full_disk(s.drive(self.dir, 'save-cards', preexec_fn=limit))

    def test_file_size_limit_at_a_save_of_receipts(self):
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (32 * 1024, 32 * 1024))
        run = s.drive(self.dir, 'receipts', preexec_fn=limit)
        self.assertTrue(run.done, run.stderr)
        self.assertEqual(len(run.messages), 1, run.messages)
        self.assertRussianError(run.messages[0])
        self.assertWholeRecords('Prin.dbf')
        receipts = s.read_dbf(self.path('Prin.dbf'))
        self.assertGreater(len(receipts), 0)
        self.assertLess(len(receipts), 3000)
        deliveries = s.read_dbf(self.path('ARA.DBF'))
        for receipt, delivery in zip(receipts, deliveries):
            self.assertEqual(receipt['NCHTO'], delivery['NCHTO'][:50].rstrip())
            self.assertEqual(receipt['NKOL'], delivery['KOL'])

    @unittest.skipUnless(can_mount(), 'needs root and a private mount namespace for a tmpfs')
    def test_full_file_system_at_a_save_of_cards(self):
        # A tmpfs with room for the tables and about 100 KiB more.
        used = sum(os.path.getsize(self.path(n)) for n in os.listdir(self.dir))
        script = ('set -e; d="$1"; shift; mkdir -p "$d.full"; '
                  'mount -t tmpfs -o size=%d tmpfs "$d.full"; cp -a "$d/." "$d.full"; '
                  '"$1" "$d.full/" save-cards; cp -a "$d.full/." "$d"; umount "$d.full"; '
                  'rmdir "$d.full"' % (used + 128 * 1024))
        result = subprocess.run(['unshare', '-m', 'sh', '-c', script, 'sh', self.dir.rstrip('/'),
                                 s.tool('drive')], capture_output=True, text=True, timeout=300,
                                env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
        self.check_after_full_disk(s.Run(result.returncode, result.stdout, result.stderr))


class ReadOnlyDirectory(s.TempDirTest):
    def setUp(self):
        super().setUp()
        s.gen_tables(self.dir, '--products', 100, '--handover', 100)

    def run_read_only(self, commands, prepare=''):
        if os.geteuid() != 0:
            os.chmod(self.dir, 0o555)
            self.addCleanup(os.chmod, self.dir, 0o755)
            return s.drive(self.dir, *commands)
        if not can_mount():
            self.skipTest('root ignores permission bits and no tmpfs can be mounted here')
        return drive_on_mount(self.dir, 'ro', commands)

    def test_save_of_new_tables_into_a_read_only_directory(self):
        run = self.run_read_only(['save-cards', 'count=5', 'receipts', 'count=5', 'list'])
        self.assertTrue(run.done, run.stderr)
        self.assertEqual(len(run.messages), 2, run.messages)
        for message in run.messages:
            self.assertRussianError(message)
        self.assertEqual(len(run.rows), 100)
        self.assertFalse(os.path.exists(self.path('OSGP.DBF')))
        self.assertFalse(os.path.exists(self.path('Prin.dbf')))

    def test_save_into_existing_tables_of_a_read_only_directory(self):
        run = s.drive(self.dir, 'save-cards', 'count=5', 'receipts', 'count=5')
        self.assertEqual(run.errors(), [])
        before = {n: self.content(n) for n in ('OSGP.DBF', 'Prin.dbf')}
        if os.geteuid() != 0:
            for name in before:
                os.chmod(self.path(name), 0o444)
        run = self.run_read_only(['save-cards', 'count=10', 'quantity=7', 'receipts',
                                  'count=10', 'storekeeper=3', 'report'])
        self.assertTrue(run.done, run.stderr)
        self.assertEqual(len(run.messages), 2, run.messages)
        self.assertRussianError(run.messages[0], 'OSGP.DBF')
        self.assertRussianError(run.messages[1], 'Prin.dbf')
        self.assertEqual(len(run.rows), 5)  # the report still reads the cards
        for name, data in before.items():
            self.assertEqual(self.content(name), data, name)


class TwoCopies(s.TempDirTest):
    PRODUCTS = 20000

    def setUp(self):
        super().setUp()
        s.gen_tables(self.dir, '--products', self.PRODUCTS, '--handover', self.PRODUCTS)
        self.products = catalogue(self.dir)

    def run_both(self, first, second):
        children = [s.start_drive(self.dir, *first), s.start_drive(self.dir, *second)]
        runs = []
        for child in children:
            out, err = child.communicate(timeout=300)
            runs.append(s.Run(child.returncode, out, err))
        for run in runs:
            self.assertTrue(run.done, run.stderr)
            self.assertEqual(run.errors(), [])
        return runs

    def test_two_copies_saving_cards_at_once_lose_none(self):
        for create_first in (True, False):
            with self.subTest(table_exists=create_first):
                for name in ('OSGP.DBF',):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                if create_first:
                    self.assertEqual(s.drive(self.dir, 'save-cards', 'count=0').errors(), [])
                half = self.PRODUCTS // 2
                self.run_both(['save-cards', 'count=%d' % half],
                              ['save-cards', 'first=%d' % half, 'count=%d' % half])
                cards = s.read_dbf(self.path('OSGP.DBF'))
                names = sorted(card['NCHTO'] for card in cards)
                self.assertEqual(names, sorted(d[:50].rstrip() for d, _ in self.products))
                self.assertEqual(s.header_record_count(self.path('OSGP.DBF')), self.PRODUCTS)

    def test_two_copies_saving_receipts_at_once_lose_none(self):
        half = self.PRODUCTS // 2
        self.run_both(['receipts', 'count=%d' % half, 'storekeeper=1'],
                      ['receipts', 'first=%d' % half, 'count=%d' % half, 'storekeeper=2'])
        receipts = s.read_dbf(self.path('Prin.dbf'))
        deliveries = s.read_dbf(self.path('ARA.DBF'))
        self.assertEqual(len(receipts), self.PRODUCTS)
        by_name = {r['NCHTO']: r for r in receipts}
        self.assertEqual(len(by_name), self.PRODUCTS)
        for index, delivery in enumerate(deliveries):
            receipt = by_name[delivery['NCHTO'][:50].rstrip()]
            self.assertEqual(receipt['NKOL'], delivery['KOL'])
            self.assertEqual(receipt['NKL'], 1 if index < half else 2)


class DisturbedSaves(s.TempDirTest):
    """Another program changes the table while a save runs, holding the table's lock as the
    program's own writes do (tests/programs/table_writer disturb): it writes the records back
    in another order, in place or after cutting the file short, puts a reordered copy at the
    path by a rename, or appends records of other products. Each save either ends with every
    product having one card (receipt) with the quantity typed, or stops with a message, and is
    never reported as saved over a wrong table."""
    PRODUCTS = 3000
    TRIALS = 16

    def setUp(self):
        super().setUp()
        self.pristine = os.path.join(self.dir, 'pristine')
        os.mkdir(self.pristine)
        s.gen_tables(self.pristine, '--products', self.PRODUCTS, '--handover', self.PRODUCTS)
        self.work = os.path.join(self.dir, 'work') + '/'
        self.writer = os.path.join(s.BUILD, 'tests', 'table_writer')
        if not os.path.exists(self.writer):
            self.skipTest('table_writer is not built')

    def fresh_tables(self):
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.copytree(self.pristine, self.work)

    def disturbed(self, table, seed, *commands):
        """The driver's run of the commands while the other program disturbs the table."""
        other = subprocess.Popen([self.writer, 'disturb', os.path.join(self.work, table), str(seed)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        try:
            run = s.drive(self.work, *commands)
        finally:
            out, err = other.communicate('', timeout=60)
        self.assertEqual(other.returncode, 0, err)
        return run, [int(n) for n in out.split()[1::2]]

    def own(self, records):
        return [r for r in records if not r['NCHTO'].startswith('FOREIGN-')]

    def check_outcome(self, run, allowed, allowed_prefix=()):
        self.assertTrue(run.done, run.stderr)
        stops = [m for m in run.messages
                 if m != s.SAVED and m not in allowed and not m.startswith(allowed_prefix)]
        if stops:  # stopped with a message: then never reported as saved
            self.assertNotIn(s.SAVED, run.messages)
            for stop in stops:
                self.assertRussianError(stop)
            return False
        self.assertEqual(run.messages[-1], s.SAVED)
        return True

    def test_cards_saved_while_another_program_rewrites_the_table(self):
        products = catalogue(self.pristine)
        done = [0] * 4
        saved = 0
        for trial in range(self.TRIALS):
            with self.subTest(trial=trial):
                self.fresh_tables()
                carded = trial % 2 == 0  # every product has a card already: the save edits
                first = s.drive(self.work, 'save-cards', *([] if carded else ['count=0']))
                self.assertEqual(first.errors(), [])
                gap = (0, 50, 7)[trial % 3]
                quantity = 600 + trial
                run, counts = self.disturbed('OSGP.DBF', trial, 'save-cards', 'quantity=%d' % quantity,
                                             'gap=%d' % gap)
                done = [a + b for a, b in zip(done, counts)]
                complete = self.check_outcome(run, {'Вы не ввели количество!'})
                cards = self.own(s.read_dbf(self.path('work/OSGP.DBF')))
                rows = [int(c['NKART']) for c in cards]
                self.assertEqual(len(rows), len(set(rows)), 'a product has two cards')
                for card in cards:
                    row = int(card['NKART'])
                    designation, price = products[row]
                    self.assertEqual(card['NCHTO'], designation[:50].rstrip())
                    self.assertEqual(card['OCN'], price)
                    skipped = gap > 0 and row % gap == gap - 1
                    if complete or card['OST'] != 1 + row % 500:
                        self.assertEqual(card['OST'], 1 + row % 500 if skipped else quantity, row)
                if complete:
                    saved += 1
                    expected = [r for r in range(self.PRODUCTS)
                                if carded or not (gap > 0 and r % gap == gap - 1)]
                    self.assertEqual(sorted(rows), expected)
        self.assertGreater(saved, 0, 'no save got through')
        self.assertGreater(sum(done), self.TRIALS, 'the other program hardly ran: %s' % done)

    def test_receipts_saved_while_another_program_rewrites_the_table(self):
        deliveries = s.read_dbf(os.path.join(self.pristine, 'ARA.DBF'))
        names = {d['NCHTO'][:50].rstrip() for d in deliveries}
        done = [0] * 4
        saved = 0
        for trial in range(self.TRIALS):
            with self.subTest(trial=trial):
                self.fresh_tables()
                stored = trial % 2 == 0  # every product has a receipt already: the save edits
                first = s.drive(self.work, 'receipts', *([] if stored else ['count=0']))
                self.assertEqual(first.errors(), [])
                run, counts = self.disturbed('Prin.dbf', 100 + trial, 'receipts', 'accepted=1',
                                             'storekeeper=%d' % (1 + trial % 5))
                done = [a + b for a, b in zip(done, counts)]
                # A product whose receipt holds what is typed already is refused as a duplicate.
                complete = self.check_outcome(run, set(), 'Введенные данные для записи ')
                receipts = self.own(s.read_dbf(self.path('work/Prin.dbf')))
                held = [r['NCHTO'] for r in receipts]
                self.assertEqual(len(held), len(set(held)), 'a product has two receipts')
                self.assertLessEqual(set(held), names)
                if complete:
                    saved += 1
                    self.assertEqual(set(held), names)
                    for receipt in receipts:
                        self.assertEqual((receipt['NKOL'], receipt['NKL']), (1, 1 + trial % 5))
        self.assertGreater(saved, 0, 'no save got through')
        self.assertGreater(sum(done), self.TRIALS, 'the other program hardly ran: %s' % done)


if __name__ == '__main__':
    s.main()
