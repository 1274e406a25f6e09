"""The program as the desktop sees it: its menu entry and software-centre description pass the
desktop's own validators, its icon is there in every size, and the running program's windows
carry the window class of the menu entry and the icon, with their captions unchanged.

The program file is copied beside demo tables in a folder of its own, as a storekeeper copies it
beside the tables on a network share, and started from another directory: it must find the
tables beside itself."""
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import script_support as s

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
DESKTOP_ID = 'ru.skladgp.Warehouse'
DESKTOP_FILE = os.path.join(SOURCE, 'app', 'desktop', DESKTOP_ID + '.desktop')
METAINFO_FILE = os.path.join(SOURCE, 'app', 'desktop', DESKTOP_ID + '.metainfo.xml')
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
MAIN_CAPTION = 'Ввод остатков'


def desktop_entry():
    entry = {}
    with open(DESKTOP_FILE, encoding='utf-8') as f:
        for line in f:
            key, sep, value = line.rstrip('\n').partition('=')
            if sep:
                entry[key] = value
    return entry


class DesktopFiles(unittest.TestCase):
    def test_menu_entry_passes_desktop_file_validate(self):
        s.require_program('desktop-file-validate')
        result = subprocess.run(['desktop-file-validate', DESKTOP_FILE], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), '', 'warnings: ' + result.stdout)

    def test_metainfo_passes_appstreamcli_validate(self):
        s.require_program('appstreamcli')
        result = subprocess.run(['appstreamcli', 'validate', '--no-net', METAINFO_FILE],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # Infos only: no warning and no error.
        for line in result.stdout.splitlines():
            self.assertFalse(line.startswith(('W:', 'E:')), line)

    def test_entry_names_the_program_its_icon_and_window_class(self):
        entry = desktop_entry()
        self.assertEqual(entry['Name'], 'Склад готовой продукции')
        self.assertEqual(entry['Icon'], DESKTOP_ID)
        self.assertEqual(entry['StartupWMClass'], 'sklad-gp')
        self.assertEqual(entry['Exec'], 'sklad-gp')
        metainfo = ElementTree.parse(METAINFO_FILE).getroot()
        self.assertEqual(metainfo.findtext('id'), DESKTOP_ID)
        self.assertEqual(metainfo.find('launchable').text, DESKTOP_ID + '.desktop')

    def test_icon_is_there_in_every_size(self):
        folder = os.path.join(SOURCE, 'assets', 'icon')
        for size in ICON_SIZES:
            with open(os.path.join(folder, f'{DESKTOP_ID}-{size}.png'), 'rb') as f:
                head = f.read(24)
            self.assertEqual(head[:8], b'\x89PNG\r\n\x1a\n')
            self.assertEqual(struct.unpack('>II', head[16:24]), (size, size))
        svg = ElementTree.parse(os.path.join(folder, DESKTOP_ID + '.svg')).getroot()
        self.assertEqual(svg.get('viewBox'), '0 0 64 64')


class VirtualScreen:
    """An Xvfb of its own on a free display."""

    def __enter__(self):
        s.require_program('Xvfb')
        read, write = os.pipe()
        self.server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0',
                                        '1280x1024x24', '-nolisten', 'tcp'],
                                       pass_fds=(write,), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ':' + f.readline().strip()
        return self

    def __exit__(self, *args):
        self.server.terminate()
        self.server.wait(10)

    def env(self):
        env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM='xcb')
        env.pop('WAYLAND_DISPLAY', None)
        # Under AddressSanitizer, as for the other real-X tests: the X keyboard library hands
        # strndup() unterminated names, and the leak checker's tracer does not survive Qt's X
        # threads at exit; memory errors are still caught.
        if env.get('ASAN_OPTIONS'):
            env['ASAN_OPTIONS'] += ':strict_string_checks=0:detect_leaks=0'
        return env

    def viewable(self, window):
        info = subprocess.run(['xwininfo', '-id', window], capture_output=True, text=True,
                              env=self.env()).stdout
        return 'Map State: IsViewable' in info

    def windows(self):
        """(id, name) of every named window shown on the screen (Qt keeps hidden ones of its
        own, such as a 1x1 window named after the program)."""
        tree = subprocess.run(['xwininfo', '-root', '-tree'], capture_output=True, text=True,
                              env=self.env()).stdout
        found = []
        for line in tree.splitlines():
            parts = line.split(None, 1)
            if len(parts) == 2 and parts[0].startswith('0x') and parts[1].startswith('"'):
                found.append((parts[0], parts[1][1:parts[1].index('"', 1)]))
        return [(window, name) for window, name in found if self.viewable(window)]

    def wait_for(self, name, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window, title in self.windows():
                if title == name:
                    return window
            time.sleep(0.2)
        return None

    def prop(self, window, name):
        return subprocess.run(['xprop', '-id', window, name], capture_output=True, text=True,
                              env=self.env()).stdout


class RunningProgram(unittest.TestCase):
    def setUp(self):
        s.require_program('xprop')
        s.require_program('xwininfo')
        self.program = os.path.join(s.BUILD, 'app', 'Project1')
        if not os.path.exists(self.program):
            raise unittest.SkipTest('the program is not built')
        self.work = tempfile.mkdtemp(prefix='warehouse-desktop-')
        self.addCleanup(shutil.rmtree, self.work, True)

    def start(self, folder, screen):
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(self.program, folder)
        elsewhere = os.path.join(self.work, 'elsewhere')
        os.makedirs(elsewhere, exist_ok=True)
        process = subprocess.Popen([os.path.join(folder, 'Project1')], cwd=elsewhere,
                                   env=screen.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait, 10)
        self.addCleanup(process.kill)
        return process

    def test_windows_carry_the_class_and_icon_of_the_menu_entry(self):
        tables = os.path.join(self.work, 'share')
        os.makedirs(tables)
        for name in ('KACZCH.DBF', 'ARA.DBF'):
            shutil.copy(os.path.join(SOURCE, 'demo', name), tables)
        with VirtualScreen() as screen:
            self.start(tables, screen)
            window = screen.wait_for(MAIN_CAPTION)
            self.assertIsNotNone(window, screen.windows())
            self.assertIn('WM_CLASS(STRING) = "Project1", "sklad-gp"', screen.prop(window, 'WM_CLASS'))
            self.assertIn(f'_NET_WM_NAME(UTF8_STRING) = "{MAIN_CAPTION}"',
                          screen.prop(window, '_NET_WM_NAME'))
            # Qt hands the window manager the sizes up to 128 pixels.
            icon = screen.prop(window, '_NET_WM_ICON')
            sizes = [size for size in ICON_SIZES if f'Icon ({size} x {size})' in icon]
            self.assertEqual(sizes, [size for size in ICON_SIZES if size <= 128])
            # The tables beside the program were found: no error message came up.
            time.sleep(1.5)
            self.assertNotIn('sklad-gp', [title for _, title in screen.windows()])

    def test_without_tables_beside_it_the_program_says_so(self):
        # The working directory holds the tables this time; the program must not take them.
        folder = os.path.join(self.work, 'empty')
        elsewhere = os.path.join(self.work, 'elsewhere')
        os.makedirs(elsewhere)
        for name in ('KACZCH.DBF', 'ARA.DBF'):
            shutil.copy(os.path.join(SOURCE, 'demo', name), elsewhere)
        with VirtualScreen() as screen:
            self.start(folder, screen)
            # The start-up error is a message box with the program's name as its caption.
            self.assertIsNotNone(screen.wait_for('Склад готовой продукции'), screen.windows())


if __name__ == '__main__':
    s.main()
