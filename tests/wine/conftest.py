"""The Windows build under Wine: one Xvfb display and one fresh Wine prefix
per test run, shared by every test and shut down at the end.

Tests call `wine.run(args...)` to run the real .exe and get its standard
output, standard error and exit status, or `wine.start(...)` for a serving
process. Folders of the Windows user live under `wine.user_dir`.

Wine hands every URL opened in the prefix to its browser list; that list is
one recorder script, so a test can see which URLs were opened
(`wine.opened_urls()`) and no real browser ever starts."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64" if os.path.exists("/usr/lib/wine/wineserver64") else "wineserver"


def pytest_addoption(parser):
    parser.addoption("--exe", required=True, help="path of kestrova-server.exe under test")


def start_xvfb():
    """Starts Xvfb on the first free display number and returns (process, ':N')."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    return proc, f":{number}"


class Wine:
    def __init__(self, exe, root):
        self.exe = exe
        self.root = pathlib.Path(root)
        self.prefix = self.root / "prefix"
        self.xvfb, self.display = start_xvfb()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "KESTROVA_", "WINE"))}
        self.env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all", DISPLAY=self.display, NO_COLOR="1", LANG="C.UTF-8",
                        WINEDLLOVERRIDES="mscoree,mshtml=", HOME=str(self.root))
        subprocess.run([WINE, "wineboot", "--init"], env=self.env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._record_opened_urls()
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300)
        user = os.environ.get("USER") or "root"
        users = self.prefix / "drive_c" / "users"
        self.user_dir = users / user if (users / user).exists() else next(p for p in users.iterdir() if p.name != "Public")
        self.roaming = self.user_dir / "AppData" / "Roaming"
        self.local = self.user_dir / "AppData" / "Local"

    def _record_opened_urls(self):
        self.opened = self.root / "opened-urls.txt"
        recorder = self.root / "record-url"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.opened}"\n')
        recorder.chmod(0o755)
        subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", str(recorder),
                        "/f"], env=self.env, check=True, timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def opened_urls(self):
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def compile(self, source, *libraries):
        """Builds a test helper from C `source` with the mingw compiler; returns the .exe path."""
        compiler = shutil.which("x86_64-w64-mingw32-gcc-posix") or shutil.which("x86_64-w64-mingw32-gcc")
        assert compiler, "the mingw-w64 C compiler is needed to build test helpers"
        exe = self.root / pathlib.Path(source).with_suffix(".exe").name
        subprocess.run([compiler, "-O1", "-Wall", "-o", str(exe), str(source), *libraries], check=True)
        return exe

    def run(self, *args, timeout=60, env=None):
        return subprocess.run([WINE, self.exe, *args], env={**self.env, **(env or {})}, capture_output=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)

    def start(self, *args, exe=None, env=None):
        return subprocess.Popen([WINE, exe or self.exe, *args], env={**self.env, **(env or {})}, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60)
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()


@pytest.fixture(scope="session")
def wine(request):
    exe = str(pathlib.Path(request.config.getoption("--exe")).resolve())
    assert os.path.isfile(exe), f"no executable at {exe}"
    root = tempfile.mkdtemp(prefix="kestrova-wine-")
    w = Wine(exe, root)
    yield w
    w.close()
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def fresh_config(wine):
    """Each test starts without a configuration or log of an earlier test."""
    for folder in (wine.roaming / "Kestrova", wine.roaming / "Palavine", wine.local / "Kestrova"):
        shutil.rmtree(folder, ignore_errors=True)
    yield wine
