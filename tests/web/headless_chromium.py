"""Debian's Chromium, headless, driven through its chromedriver with
python3-selenium. Every step is bounded in time and names what it waited for
when it gives up; the driver and the browser share a process group of their
own, killed at the end whatever happened."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time


class Unavailable(Exception):
    """A tool the browser needs is not installed here: the caller skips."""


class Hang(Exception):
    """A step outlasted its bound; the message says what it waited for."""


def _tool(variable, name, package):
    given = os.environ.get(variable)
    path = shutil.which(given or name)
    if path is None:
        where = f'{variable}={given}' if given else f'{name} on PATH'
        raise Unavailable(f'no {name} ({where} not found): install Debian\'s {package}, or set {variable}')
    return path


def find_tools():
    """The paths of chromium and chromedriver, once selenium imports; else Unavailable."""
    chromium = _tool('ROSETTE_CHROMIUM', 'chromium', 'chromium')
    chromedriver = _tool('ROSETTE_CHROMEDRIVER', 'chromedriver', 'chromium-driver')
    try:
        import selenium.webdriver  # noqa: F401
    except ImportError as error:
        raise Unavailable(f'python3-selenium is not importable ({error}): install Debian\'s python3-selenium '
                          'and run the test with /usr/bin/python3')
    return chromium, chromedriver


class Browser:
    COMMAND_S = 60  # any one command to chromedriver, Chromium's start-up included

    def __init__(self, chromium, chromedriver, viewport=(1000, 700), total_s=200):
        """Starts chromedriver and, through it, Chromium; within total_s the whole run
        must be over, or the watchdog names the step it was in, kills both and exits 1."""
        self.step = 'starting chromedriver'
        self._proc = None
        self._profile = tempfile.mkdtemp(prefix='rosette-chromium-')
        self._closed = False
        self._watchdog = threading.Timer(total_s, self._give_up, (total_s,))
        self._watchdog.daemon = True
        self._watchdog.start()
        try:
            self._start(chromium, chromedriver, viewport)
        except BaseException:
            self.close()
            raise

    def _start(self, chromium, chromedriver, viewport):
        from selenium import webdriver
        from selenium.webdriver.chromium.remote_connection import ChromiumRemoteConnection
        from selenium.webdriver.remote.remote_connection import RemoteConnection

        self._proc = subprocess.Popen([chromedriver, '--port=0'], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, start_new_session=True)
        self._driver_lines = []
        port_known = threading.Event()
        threading.Thread(target=self._drain, args=(port_known,), daemon=True).start()
        if not port_known.wait(30):
            raise Hang(f'chromedriver did not say its port within 30 s: {self._said()}')

        self.step = 'starting Chromium through chromedriver'
        RemoteConnection.set_timeout(self.COMMAND_S)
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        # WebGL on the CPU (SwiftShader) where there is no GPU, asked for by name:
        # Chromium warns on the console of a page it falls back to it for.
        for flag in ('--headless', '--disable-gpu', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     f'--user-data-dir={self._profile}'):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')  # Chromium refuses its sandbox as root
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL', 'performance': 'ALL'})
        # A proxy in the environment must not stand between us and 127.0.0.1.
        connection = ChromiumRemoteConnection(f'http://127.0.0.1:{self._port}', 'goog', 'chrome', ignore_proxy=True)
        try:
            self.driver = webdriver.Remote(command_executor=connection, options=options)
        except Exception as error:
            raise Hang(f'Chromium at {chromium} did not start (bound {self.COMMAND_S} s): {_first_line(error)}; '
                       f'chromedriver said: {self._said()}')
        self.driver.set_page_load_timeout(self.COMMAND_S)
        self.driver.set_script_timeout(self.COMMAND_S)
        self.cdp('Emulation.setDeviceMetricsOverride',
                 {'width': viewport[0], 'height': viewport[1], 'deviceScaleFactor': 1, 'mobile': False})
        self.step = 'between steps'

    def _drain(self, port_known):
        # Read all the driver says, so that a full pipe never stalls it.
        for raw in self._proc.stdout:
            line = raw.decode('utf-8', 'replace').rstrip()
            self._driver_lines = (self._driver_lines + [line])[-20:]
            found = re.search(r'started successfully on port (\d+)', line)
            if found and not port_known.is_set():
                self._port = int(found.group(1))
                port_known.set()

    def _said(self):
        return ' | '.join(self._driver_lines) or 'nothing'

    def _give_up(self, total_s):
        print(f'FAIL gave up after {total_s} s in all, while {self.step}', flush=True)
        self._kill()
        shutil.rmtree(self._profile, ignore_errors=True)
        os._exit(1)

    def session(self):
        """The session id that chromedriver and the browser it started share."""
        return self._proc.pid

    def cdp(self, command, params=None):
        return self.run(f'DevTools {command}', lambda: self.driver.execute(
            'executeCdpCommand', {'cmd': command, 'params': params or {}})['value'])

    def run(self, what, action):
        """Runs one driver action, naming it if it fails or hangs."""
        self.step = what
        try:
            return action()
        except Exception as error:
            raise Hang(f'{what}: {_first_line(error)}')
        finally:
            self.step = 'between steps'

    def script(self, what, source, *args):
        return self.run(what, lambda: self.driver.execute_script(source, *args))

    def async_script(self, what, source, *args, seconds=COMMAND_S):
        """A script that calls its last argument when done, within seconds."""
        def call():
            self.driver.set_script_timeout(seconds)
            return self.driver.execute_async_script(source, *args)
        return self.run(f'{what} (bound {seconds} s)', call)

    def wait_for(self, what, condition, seconds):
        """Polls a page expression until it is true; Hang names what never came."""
        deadline = time.monotonic() + seconds
        self.step = f'waiting for {what}'
        while True:
            value = self.script(f'waiting for {what}', f'return ({condition});')
            if value:
                return value
            if time.monotonic() > deadline:
                raise Hang(f'waited {seconds} s for {what}; it never came')
            time.sleep(0.05)

    def close(self):
        if self._closed:
            return
        self._closed = True
        self._watchdog.cancel()
        driver = getattr(self, 'driver', None)
        if driver is not None:
            # A polite quit first, bounded; the group is killed whatever it did.
            quitter = threading.Thread(target=driver.quit, daemon=True)
            quitter.start()
            quitter.join(10)
        self._kill()
        shutil.rmtree(self._profile, ignore_errors=True)

    def _kill(self):
        if self._proc is None:
            return
        try:
            os.killpg(self._proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            self._proc.wait(10)
        except subprocess.TimeoutExpired:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _first_line(error):
    text = str(error).strip() or type(error).__name__
    return text.splitlines()[0]
