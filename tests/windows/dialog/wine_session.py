"""A private Windows desktop under Wine for the native dialog: an X server, a Wine prefix
with its warm wineserver, modem simulators on COM ports, the program and our test driver.

Each session is its own world, so that sessions run in parallel: Xvfb picks a free display,
the prefix lives in a fresh folder of the build tree and goes with the session. Wine maps
COM<n> to $WINEPREFIX/dosdevices/com<n>, where a simulator links its pseudo-terminal.
"""

import ctypes
import os
import selectors
import shutil
import signal
import subprocess
import tempfile

from x_session import SessionError, XServer, check_equal, wait_until  # noqa: E402,F401

CAPTION = 'Tarrowin Test'
LINUX_BUILD = os.environ.get('TARROWIN_LINUX_BUILD', '')
SIMULATOR = os.path.join(LINUX_BUILD, 'programs/modem-sim/tarrowin-modem-sim')
PROGRAM = os.environ.get('TARROWIN_TEST_EXE', '')
DRIVER = os.environ.get('TARROWIN_DIALOG_DRIVER_EXE', '')
SCRATCH = os.environ.get('TARROWIN_WINE_SCRATCH', tempfile.gettempdir())
ANSWER_TIMEOUT_S = 90  # the status query's 25 s, its lock and write waits, Wine's start


def read_line(stream, timeout, what):
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        if not selector.select(timeout):
            raise SessionError(f'no answer from {what} within {timeout} s')
    return stream.readline()


def escape(text):
    return (text.replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n')
            .replace('\t', '\\t'))


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == '\\' and i + 1 < len(text):
            out.append({'r': '\r', 'n': '\n', 't': '\t'}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


class _CursorImage(ctypes.Structure):
    _fields_ = [('x', ctypes.c_short), ('y', ctypes.c_short), ('width', ctypes.c_ushort),
                ('height', ctypes.c_ushort), ('xhot', ctypes.c_ushort),
                ('yhot', ctypes.c_ushort), ('cursor_serial', ctypes.c_ulong),
                ('pixels', ctypes.POINTER(ctypes.c_ulong)), ('atom', ctypes.c_ulong),
                ('name', ctypes.c_char_p)]


def pointer_cursor(display):
    """The pointer's cursor image as the X server shows it (XFixes), as bytes to compare."""
    xlib = ctypes.CDLL('libX11.so.6')
    xfixes = ctypes.CDLL('libXfixes.so.3')
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise SessionError(f'cannot open display {display}')
    try:
        image = xfixes.XFixesGetCursorImage(connection)
        if not image:
            raise SessionError('the X server gave no cursor image')
        try:
            cursor = image.contents
            pixels = cursor.pixels[:cursor.width * cursor.height]
            return bytes(f'{cursor.width}x{cursor.height}:{pixels}', 'ascii')
        finally:
            xlib.XFree(image)
    finally:
        xlib.XCloseDisplay(connection)


class Driver:
    """tests/windows/dialog/dialog_driver.cpp, one command a line."""

    def __init__(self, session):
        self.process = subprocess.Popen(['wine', DRIVER], env=session.env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        encoding='utf-8')

    def __call__(self, *words):
        self.process.stdin.write(' '.join(str(w) for w in words) + '\n')
        self.process.stdin.flush()
        answer = read_line(self.process.stdout, ANSWER_TIMEOUT_S, 'the driver').rstrip('\n')
        if not answer.startswith('ok'):
            raise SessionError(f'driver: {" ".join(map(str, words))}: {answer}')
        return unescape(answer[3:])

    def list(self, *words):
        answer = self(*words)
        return answer.split('\t') if answer else []

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


class Session:
    """One X server and Wine prefix; simulators and programs started in it end with it."""

    def __init__(self, name):
        self.name = name
        self.folder = tempfile.mkdtemp(prefix=f'wine-{name}-', dir=SCRATCH)
        self.xserver = XServer()
        self.env = dict(os.environ, WINEPREFIX=os.path.join(self.folder, 'prefix'),
                        WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=', WINEARCH='win64',
                        DISPLAY=self.xserver.display)
        self.processes = []
        self.simulators = []
        try:
            self._start_wine()
        except BaseException:
            self.close()
            raise
        self.driver = Driver(self)

    def _start_wine(self):
        os.makedirs(self.env['WINEPREFIX'])
        # The server as a session's second process: a session leader would take the first
        # pseudo-terminal it opens as its controlling terminal, and its hang-up would kill it.
        self.server = subprocess.Popen(['sh', '-c', 'wineserver -f -p; exit $?'],
                                       env=self.env, start_new_session=True,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.wine('wineboot', '--init')
        # wineboot links COM<n> to the machine's /dev/ttyS<n-1>: only the test's ports exist.
        dosdevices = os.path.join(self.env['WINEPREFIX'], 'dosdevices')
        for name in os.listdir(dosdevices):
            if name.startswith('com'):
                os.remove(os.path.join(dosdevices, name))
        # Without a window manager Wine draws the frame itself: title bar and close button.
        self.wine('reg', 'add', r'HKCU\Software\Wine\X11 Driver', '/v', 'Decorated', '/d', 'N',
                  '/f')
        fonts = os.path.join(self.env['WINEPREFIX'], 'drive_c/windows/Fonts')
        # The caption buttons' glyphs: the prefix does not find Wine's own copy of the font.
        shutil.copy('/usr/share/wine/fonts/marlett.ttf', fonts)

    def wine(self, *args):
        subprocess.run(['wine', *args], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if getattr(self, 'driver', None):
            self.driver.close()
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
        for simulator in self.simulators:
            simulator.send_signal(signal.SIGTERM)
            simulator.wait()
        if getattr(self, 'server', None):
            subprocess.run(['wineserver', '-k'], env=self.env, stderr=subprocess.DEVNULL)
            self.server.wait()
        self.xserver.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    # --- the far side ----------------------------------------------------------------

    def simulator(self, number, *options):
        """A simulator answering on COM<number>; returns its --log file."""
        log = os.path.join(self.folder, f'com{number}.log')
        link = os.path.join(self.env['WINEPREFIX'], 'dosdevices', f'com{number}')
        process = subprocess.Popen([SIMULATOR, '--log', log, *options, link],
                                   stdout=subprocess.PIPE, text=True)
        self.simulators.append(process)
        if not read_line(process.stdout, 10, 'the simulator').startswith('ready'):
            raise SessionError(f'the simulator on COM{number} did not start')
        return log

    # --- the program -----------------------------------------------------------------

    def launch(self, program=PROGRAM, caption=CAPTION, args=(), stderr=None):
        """Starts `program` and makes its window `caption` the one the driver acts on."""
        process = subprocess.Popen(['wine', program, *args], env=self.env, stderr=stderr)
        self.processes.append(process)
        self.driver('find', 20000, escape(caption))
        return process

    @staticmethod
    def wait_exit(process, timeout=30):
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise SessionError('the program did not end') from None

    def x_window(self, caption=CAPTION):
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{caption}$'],
                               env=self.env, capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def point_at(self, x, y, caption=CAPTION):
        """Moves the pointer to x, y in the window, without a click."""
        window = wait_until('the window on the screen', lambda: self.x_window(caption))
        subprocess.run(['xdotool', 'mousemove', '--window', window, str(x), str(y)],
                       env=self.env, check=True)

    def cursor(self):
        return pointer_cursor(self.env['DISPLAY'])

    def screenshot(self, path, caption=CAPTION):
        window = wait_until('the window on the screen', lambda: self.x_window(caption))
        subprocess.run(['import', '-window', window, path], env=self.env, check=True)
