"""A private X server, modem simulators and the real program, driven like a user would.

Input goes in as real X events (xdotool through XTEST); what the dialog shows is read
back through the accessibility interface and from the screen. Run under dbus-run-session
with Debian's /usr/bin/python3, which has pyatspi.
"""

import os
import shutil
import subprocess
import tempfile

import pyatspi
from gi.repository.GLib import GError

import x_session  # noqa: E402
from x_session import SessionError, XServer, check_equal  # noqa: E402,F401

CAPTION = 'Tarrowin Test'


def wait_until(what, probe, timeout=10.0, interval=0.05):
    """Returns probe()'s first true result; a program too busy to answer counts as none."""
    return x_session.wait_until(what, probe, timeout, interval,
                                unanswered=(GError, RuntimeError))


class WindowManager:
    """A real window manager on the display: it pings a window it is asked to close and
    offers to kill one that does not answer."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_until(f'{command[0]} to manage the screen',
                   lambda: subprocess.run(['wmctrl', '-m'], capture_output=True).returncode == 0)

    def close(self):
        self.process.terminate()
        self.process.wait()


class Simulators:
    """tarrowin-modem-sim processes, each linked as com<n> in a folder of their own."""

    def __init__(self, program, links):
        self.folder = tempfile.mkdtemp(prefix='tarrowin-gui-')
        self.processes = []
        for link, options in links.items():
            process = subprocess.Popen([program, *options, os.path.join(self.folder, link)],
                                       stdout=subprocess.PIPE, text=True)
            self.processes.append(process)
            if not process.stdout.readline().startswith('ready'):
                self.close()
                raise SessionError(f'simulator for {link} did not start')

    def close(self):
        for process in self.processes:
            process.terminate()
            process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Session:
    """One X server, the simulators, and the program, started again for each `launch`."""

    def __init__(self, name, links=None, window_manager=None):
        self.name = name
        self.artifacts = os.environ['TARROWIN_GUI_ARTIFACTS']
        os.makedirs(self.artifacts, exist_ok=True)
        self.xserver = XServer()
        os.environ['DISPLAY'] = self.xserver.display
        # The accessibility services start on demand and must see this display too.
        subprocess.run(['dbus-update-activation-environment', f'DISPLAY={self.xserver.display}'],
                       check=True)
        self.window_manager = None
        try:
            if window_manager:
                self.window_manager = WindowManager(window_manager)
            self.simulators = Simulators(os.environ['TARROWIN_MODEM_SIM'], links or {})
        except SessionError:
            self._close_display()
            raise
        self.process = None
        self.app = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.screenshot(self.name)
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.simulators.close()
        self._close_display()
        return False

    def _close_display(self):
        if self.window_manager:
            self.window_manager.close()
        self.xserver.close()

    # --- the program -------------------------------------------------------------------

    def launch(self, program=None, expect_caption=CAPTION, env=None, stderr=None, args=()):
        """The simulators' folder is the device folder unless `env` is given."""
        if env is None:
            env = dict(os.environ, TARROWIN_DEVICE_DIR=self.simulators.folder)
        self.process = subprocess.Popen([program or os.environ['TARROWIN_TEST_PROGRAM'], *args],
                                        env=env, stderr=stderr)
        self.app = wait_until('the program on the accessibility bus', self._find_app)
        if expect_caption:
            wait_until('the dialog to show', lambda: self.find_window(expect_caption))
            self.give_focus(expect_caption)
        return self

    def give_focus(self, caption):
        """Without a window manager, give the new window the input focus as one would."""
        window = wait_until('the window on the screen', lambda: self.xdotool_search(caption))
        if self.window_manager:
            self.xdotool('windowactivate', '--sync', window)
        else:
            self.xdotool('windowfocus', '--sync', window)

    def _find_app(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def wait_exit(self, timeout=10.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise SessionError('the program did not end') from None

    def windows(self):
        return [w for w in self.app if w is not None]

    def find_window(self, caption):
        return next((w for w in self.windows() if w.name == caption), None)

    @property
    def dialog(self):
        return wait_until('the dialog', lambda: self.find_window(CAPTION))

    # --- controls -----------------------------------------------------------------------

    def find_all(self, role, name=None, root=None):
        return pyatspi.findAllDescendants(
            root or self.dialog,
            lambda a: a.getRoleName() == role and (name is None or a.name == name))

    def find(self, role, name=None, root=None):
        matches = self.find_all(role, name, root)
        if not matches:
            raise SessionError(f'no {role} {name or ""} in the window')
        return matches[0]

    def result_box(self):
        return self.find('text', root=self.find('scroll pane'))

    def port_combo(self):
        return self.find('combo box')

    def port_field(self):
        return self.find('text', root=self.port_combo())

    def port_entries(self):
        menu = self.find('menu', root=self.port_combo())
        return [item.name for item in menu]

    @staticmethod
    def text_of(accessible):
        return accessible.queryText().getText(0, -1)

    def result_text(self):
        return self.text_of(self.result_box())

    def port_text(self):
        return self.text_of(self.port_field())

    @staticmethod
    def has_focus(accessible):
        return accessible.getState().contains(pyatspi.STATE_FOCUSED)

    def wait_for_focus(self, accessible, what):
        wait_until(what, lambda: self.has_focus(accessible), timeout=5)

    # --- input: real X events ------------------------------------------------------------

    @staticmethod
    def xdotool(*args):
        subprocess.run(['xdotool', *args], check=True)

    def centre(self, accessible):
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x + box.width // 2, box.y + box.height // 2

    def click(self, accessible):
        x, y = self.centre(accessible)
        self.xdotool('mousemove', str(x), str(y), 'click', '1')

    def click_button(self, label, root=None):
        self.click(self.find('push button', label, root))

    def type_into(self, accessible, text):
        """Replaces the control's text by typing, as a user would."""
        self.click(accessible)
        self.wait_for_focus(accessible, 'the focus in the control')
        self.xdotool('key', 'ctrl+a', 'BackSpace')
        self.xdotool('type', '--delay', '15', text)
        wait_until(f'"{text}" typed', lambda: self.text_of(accessible) == text)

    def key(self, name):
        self.xdotool('key', name)

    def close_button(self):
        """What the caption's close button does: the window manager's close request."""
        window = self.xdotool_search(CAPTION)
        subprocess.run([os.environ['TARROWIN_WM_CLOSE'], window], check=True)

    @staticmethod
    def visible_captions():
        """Captions of the top-level windows on the screen (the toolkit keeps an unnamed
        1x1 helper window mapped; it is no window a user sees)."""
        found = subprocess.run(['xdotool', 'search', '--maxdepth', '1', '--onlyvisible',
                                '--name', '.*'], capture_output=True, text=True).stdout.split()
        names = [subprocess.run(['xdotool', 'getwindowname', w], capture_output=True,
                                text=True).stdout.rstrip('\n') for w in found]
        return [name for name in names if name]

    @staticmethod
    def xdotool_search(caption):
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{caption}$'],
                               capture_output=True, text=True)
        return found.stdout.split()[0] if found.stdout else None

    # --- a test run ----------------------------------------------------------------------

    def run_test(self, button, expected, timeout=30.0):
        """Clicks `button` and waits until the result box shows `expected`. The box first gets
        a text that no run leaves behind, so that a result from before cannot pass."""
        box = self.result_box()
        box.queryEditableText().setTextContents('(before the click)')
        wait_until('the result box cleared', lambda: self.text_of(box) == '(before the click)')
        self.click_button(button)
        self.wait_for_result(expected, timeout)

    def wait_for_result(self, expected, timeout=30.0):
        """Waits while the dialog is busy until the text settles."""
        try:
            wait_until(f'the result {expected!r}', lambda: self.result_text() == expected,
                       timeout=timeout, interval=0.1)
        except SessionError:
            if self.process.poll() is not None or not self.find_window(CAPTION):
                raise SessionError(f'the dialog ended before showing {expected!r}') from None
            raise SessionError(f'result box shows {self.result_text()!r}, '
                           f'expected {expected!r}') from None

    # --- the screen -------------------------------------------------------------------

    def artifact(self, file_name):
        return os.path.join(self.artifacts, file_name)

    def screenshot(self, name):
        """The program's window, or the whole screen without one, in the artifacts folder."""
        found = subprocess.run(['xdotool', 'search', '--maxdepth', '1', '--onlyvisible',
                                '--name', '.+'], capture_output=True, text=True).stdout.split()
        path = self.artifact(f'{name}.png')
        subprocess.run(['import', '-window', found[0] if found else 'root', path], check=False)
        return path

    @staticmethod
    def grab(geometry, path):
        """Pixels of a screen rectangle (width, height, x, y), read from the X server."""
        width, height, x, y = geometry
        subprocess.run(['import', '-window', 'root', '-crop', f'{width}x{height}+{x}+{y}',
                        '+repage', path], check=True)
        return path


def same_pixels(first, second):
    """True when two images match pixel for pixel."""
    compared = subprocess.run(['compare', '-metric', 'AE', first, second, 'null:'],
                              capture_output=True, text=True)
    return compared.stderr.strip() == '0'


def link_pattern(line_end='\n'):
    """The self-test reply of a healthy modem, as the result box shows it."""
    return ''.join(f'{k:016b}x{line_end}' for k in range(20))
