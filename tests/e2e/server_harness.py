"""A serving kestrova-server for the session tests: started on a free port in
dry-run mode with a private configuration, its standard output collected so
tests can read the banner (the PIN) and the log lines, killed at the end."""

import asyncio
import json
import re
import subprocess
import threading
import time

import pytest
import websockets

from conftest import free_port

PIN_LINE = re.compile(r"^  Pairing PIN:  (\d{4})$")


class ServerProcess:
    def __init__(self, exe, env, home, extra_args=(), dry_run=True):
        self.port = free_port()
        self.config = home / "config.json"
        env = dict(env, BROWSER="true")
        mode = ["--dry-run"] if dry_run else []
        self.proc = subprocess.Popen(
            [exe, "--serve", *mode, "--port", str(self.port), "--config", str(self.config), *extra_args],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True, encoding="utf-8")
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._pump, daemon=True).start()
        self.wait_for(r"listening on 0\.0\.0\.0:%d" % self.port)

    def _pump(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def mark(self):
        """Position after which later waits look."""
        with self.cond:
            return len(self.lines)

    def wait_for(self, pattern, since=0, timeout=10.0):
        """The first line at or after `since` that matches, as a match object."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines[since:]:
                    m = rx.search(line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError(f"no line matching {pattern!r}; output:\n" + "\n".join(self.lines[-60:]))
                self.cond.wait(left)

    def count(self, pattern, since=0):
        rx = re.compile(pattern)
        with self.cond:
            return sum(1 for line in self.lines[since:] if rx.search(line))

    def pins(self, since=0):
        with self.cond:
            return [m.group(1) for m in (PIN_LINE.match(l) for l in self.lines[since:]) if m]

    def pin(self, since=0):
        """The PIN of the newest banner printed at or after `since` (waits for one)."""
        self.wait_for(PIN_LINE.pattern, since)
        return self.pins(since)[-1]

    @property
    def url(self):
        return f"ws://127.0.0.1:{self.port}/"

    def stop(self):
        self.proc.kill()
        self.proc.wait(5)


@pytest.fixture
def server(exe, env, home):
    s = ServerProcess(exe, env, home)
    yield s
    s.stop()


def run(coro):
    """Runs one scenario, then closes every phone it left open (an abandoned
    connection would hold the event loop's shutdown for the close time-out)."""
    async def scenario():
        Phone.opened = []
        try:
            return await asyncio.wait_for(coro, 60)
        finally:
            for phone in Phone.opened:
                phone.ws.close_timeout = 1
                await phone.ws.close()
    return asyncio.run(scenario())


class Phone:
    """One phone's connection, speaking JSON text frames."""

    opened = []

    def __init__(self, ws, device_id, name):
        self.ws, self.device_id, self.name = ws, device_id, name
        Phone.opened.append(self)

    @classmethod
    async def connect(cls, url, device_id="phone-1", name="Test Phone", **kw):
        ws = await websockets.connect(url, **kw)
        return cls(ws, device_id, name)

    async def send(self, **msg):
        await self.ws.send(json.dumps(msg))

    async def recv(self, timeout=5.0):
        frame = await asyncio.wait_for(self.ws.recv(), timeout)
        return json.loads(frame)

    async def expect_silence(self, seconds=0.5):
        try:
            frame = await asyncio.wait_for(self.ws.recv(), seconds)
        except asyncio.TimeoutError:
            return
        raise AssertionError(f"unexpected frame {frame!r}")

    async def hello(self, token=None, proto=1):
        msg = dict(t="hello", device_id=self.device_id, device_name=self.name, proto=proto)
        if token is not None:
            msg["token"] = token
        await self.send(**msg)

    async def until_pair_required(self):
        """Hello without a token: the dialog cannot be shown, the PIN takes over."""
        await self.hello()
        assert (await self.recv())["t"] == "approval_pending"
        assert (await self.recv())["t"] == "pair_required"

    async def pair(self, pin):
        await self.send(t="pair_request", pin=pin, device_id=self.device_id, device_name=self.name)
        return await self.recv()

    async def close(self):
        await self.ws.close()


async def paired_phone(server, device_id="phone-1", name="Test Phone"):
    """A phone that paired with the PIN: returns (phone, token) after its welcome."""
    phone = await Phone.connect(server.url, device_id, name)
    await phone.until_pair_required()
    ok = await phone.pair(server.pin())
    assert ok["t"] == "pair_ok", ok
    welcome = await phone.recv()
    assert welcome["t"] == "welcome", welcome
    return phone, ok["token"]
