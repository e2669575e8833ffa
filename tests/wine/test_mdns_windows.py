"""The Windows build's mDNS responder, run under Wine inside a private pair of
network namespaces (tests/mdns_peers.py): a browser finds and resolves it,
and a polite "taskkill" (WM_CLOSE to the program's hidden window) makes it
say goodbye so the browser drops it.

Wine gets a prefix and a wineserver of its own, started inside the
advertiser's namespace, so that its view of the network interfaces is the
namespace's. The advertiser is tests/mdns_advertise.exe next to the server
.exe; set KESTROVA_MDNS_TOOL_EXE to point elsewhere.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import uuid

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from mdns_peers import SERVICE, SRV_ADDR, browse, events, make_lan, resolved  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64" if os.path.exists("/usr/lib/wine/wineserver64") else "wineserver"

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="network namespaces need root (CI runs as root)")


@pytest.fixture(scope="module")
def tool(request):
    path = os.environ.get("KESTROVA_MDNS_TOOL_EXE")
    if not path:
        try:
            exe = request.config.getoption("--exe")
        except ValueError:
            exe = None
        assert exe, "pass --exe (the server .exe) or set KESTROVA_MDNS_TOOL_EXE"
        path = pathlib.Path(exe).resolve().parent / "tests" / "mdns_advertise.exe"
    assert pathlib.Path(path).is_file(), f"no advertiser at {path}"
    return str(path)


@pytest.fixture(scope="module")
def wine_lan():
    with make_lan(("lan0", "lan1"), default_route=True) as lan:
        root = tempfile.mkdtemp(prefix="kestrova-mdns-wine-")
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = ":" + f.readline().strip()
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "KESTROVA_", "WINE"))}
        env.update(WINEPREFIX=f"{root}/prefix", WINEDEBUG="-all", DISPLAY=display, HOME=root, NO_COLOR="1",
                   WINEDLLOVERRIDES="mscoree,mshtml=", KESTROVA_LOG="info,kestrova_server::discovery=debug")
        in_ns = ["ip", "netns", "exec", lan["srv"], "env", *[f"{k}={v}" for k, v in env.items()]]
        try:
            subprocess.run([*in_ns, WINE, "wineboot", "--init"], check=True, timeout=180,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            yield {**lan, "in_ns": in_ns}
        finally:
            subprocess.run([*in_ns, WINESERVER, "-k"], timeout=60, check=False)
            xvfb.terminate()
            xvfb.wait(timeout=10)
            shutil.rmtree(root, ignore_errors=True)


def test_the_windows_responder_is_found_and_says_goodbye(tool, wine_lan):
    server_id = str(uuid.uuid4())
    proc = subprocess.Popen([*wine_lan["in_ns"], WINE, tool, "Win PC", "2000", server_id],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, stdin=subprocess.DEVNULL)
    lines = []
    threading.Thread(target=lambda: lines.extend(line.rstrip() for line in proc.stdout), daemon=True).start()
    try:
        deadline = time.monotonic() + 30
        while not any("is ours" in line for line in lines) and time.monotonic() < deadline:
            assert proc.poll() is None, "\n".join(lines)
            time.sleep(0.1)
        assert any("is ours" in line for line in lines), "\n".join(lines)

        browser = browse(wine_lan, stay=6.0)
        seen = []
        while not seen or seen[-1]["event"] != "ready":
            line = browser.stdout.readline()
            assert line, "the browser ended early"
            seen.append(json.loads(line))
        subprocess.run([*wine_lan["in_ns"], WINE, "taskkill", "/im", pathlib.Path(tool).name], check=True,
                       capture_output=True, timeout=30)
        assert proc.wait(timeout=20) == 143, "\n".join(lines)
        evs = seen + events(browser)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    name = "Win PC (port 2000)." + SERVICE
    info = resolved(evs)[name]
    assert info["port"] == 2000
    assert info["txt"] == ["proto=1", "os=windows", "ver=0.1.0", f"id={server_id}"]
    assert info["addresses"] == [SRV_ADDR]
    assert any(e["event"] == "remove" and e["name"] == name for e in evs)
