"""What the Wine tests share: the .exe serving on a free port with its
console output collected, a phone-like WebSocket client, and the X tools that
look at or answer the fixture's Xvfb display."""

import asyncio
import hashlib
import json
import re
import shutil
import socket
import subprocess
import threading
import time

import websockets

TOKEN = "a" * 64
DEVICE = "desk-phone"
PIN_LINE = re.compile(r"^  Pairing PIN:  (\d{4})$")


def free_port():
    """A free port whose successor, where the pairing page listens, is free too."""
    for _ in range(50):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        with socket.socket() as s2:
            try:
                s2.bind(("127.0.0.1", port + 1))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port pair")


class Server:
    """The .exe serving on a free port. With `trusted`, its configuration
    trusts the phone DEVICE whose token the tests know; otherwise it starts
    without a configuration and new phones must pair."""

    def __init__(self, wine, *args, trusted=True, exe=None, env=None):
        self.wine = wine
        self.port = free_port()
        folder = wine.roaming / "Kestrova"
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(wine.local / "Kestrova", ignore_errors=True)
        if trusted:
            folder.mkdir(parents=True)
            (folder / "config.json").write_text(json.dumps({
                "server_id": "srv", "name": "Desk", "port": self.port,
                "trusted": [{"device_id": DEVICE, "name": "Phone", "added_unix": 1,
                             "token_hash": hashlib.sha256(TOKEN.encode()).hexdigest()}]}), encoding="utf-8")
        self.proc = wine.start(*args, "--port", str(self.port), exe=exe, env={"BROWSER": "true", **(env or {})})
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._pump, daemon=True).start()
        self.wait_for(r"listening on .*:%d" % self.port, timeout=90)

    def _pump(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                self.cond.notify_all()

    def wait_for(self, pattern, timeout=20.0):
        """The first match of `pattern` in the output, waiting for it to appear."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if m := rx.search(line):
                        return m
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError(f"no line matching {pattern!r}; output:\n" + "\n".join(self.lines[-60:]))
                self.cond.wait(left)

    def pin(self):
        return self.wait_for(PIN_LINE.pattern).group(1)

    def url(self):
        return f"ws://127.0.0.1:{self.port}/"

    def stop(self):
        self.proc.kill()
        self.proc.wait(10)


class Phone:
    def __init__(self, ws):
        self.ws = ws

    async def send(self, **msg):
        await self.ws.send(json.dumps(msg))

    async def recv(self, timeout=10.0):
        return json.loads(await asyncio.wait_for(self.ws.recv(), timeout))

    async def until(self, predicate, timeout=10.0):
        """Every message up to and including the first that `predicate` accepts."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            try:
                msg = json.loads(await asyncio.wait_for(self.ws.recv(), max(left, 0.01)))
            except asyncio.TimeoutError:
                raise AssertionError(f"nothing accepted within {timeout}s; saw {seen}") from None
            seen.append(msg)
            if predicate(msg):
                return seen

    async def during(self, seconds):
        """Every message that arrives within `seconds`."""
        seen = []
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            try:
                seen.append(json.loads(await asyncio.wait_for(self.ws.recv(), left)))
            except asyncio.TimeoutError:
                break
        return seen

    async def reply_to(self, id_, timeout=10.0):
        """The ack or nack of request `id_`."""
        return (await self.until(lambda m: is_reply(m, id_), timeout))[-1]


def is_reply(msg, id_):
    return msg["t"] in ("ack", "nack") and msg.get("id") == id_


async def authenticated(ws):
    """A phone on `ws` that said hello with the known token; returns it and its welcome."""
    phone = Phone(ws)
    await phone.send(t="hello", device_id=DEVICE, device_name="Phone", token=TOKEN, proto=1)
    welcome = (await phone.until(lambda m: m["t"] == "welcome"))[-1]
    return phone, welcome


def with_phone(server, scenario, timeout=120):
    """Connects to `server`, authenticates with the known token and runs `scenario(phone)`."""
    async def main():
        async with websockets.connect(server.url(), max_size=None) as ws:
            phone, _ = await authenticated(ws)
            await scenario(phone)
    asyncio.run(asyncio.wait_for(main(), timeout))


def xdotool(wine, *args):
    return subprocess.run(["xdotool", *args], env=wine.env, capture_output=True, text=True, timeout=30)


def find_window(wine, title, timeout=30.0):
    """The X window id of the first visible window whose title matches the regular expression `title`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = xdotool(wine, "search", "--onlyvisible", "--name", title)
        if found.returncode == 0 and found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.2)
    raise AssertionError(f"no window titled {title!r} within {timeout}s")


async def answer_approval(wine, key):
    """Presses `key` in the server's approval box: Return for its default button, Yes; "n" for No."""
    box = await asyncio.to_thread(find_window, wine, "^Kestrova$")
    await asyncio.to_thread(xdotool, wine, "windowfocus", "--sync", box)
    await asyncio.to_thread(xdotool, wine, "key", key)
