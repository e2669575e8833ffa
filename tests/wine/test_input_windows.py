"""Real input under Wine: a phone-like client pairs with the serving .exe and
moves the pointer; the X pointer of the fixture's Xvfb display (1280x800)
shows where it went."""

import asyncio
import json
import re
import socket
import struct
import subprocess
import threading
import time

import pytest
import websockets

PIN_LINE = re.compile(r"^  Pairing PIN:  (\d{4})$")
WIDTH, HEIGHT = 1280, 800


def free_port():
    for _ in range(50):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        with socket.socket() as s2:  # the pairing page listens one above
            try:
                s2.bind(("127.0.0.1", port + 1))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port pair")


class Serving:
    """The .exe serving on a free port, its standard output collected."""

    def __init__(self, wine):
        self.wine = wine
        self.port = free_port()
        self.proc = wine.start("--serve", "--port", str(self.port))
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
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    m = rx.search(line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError(f"no line matching {pattern!r}; output:\n" + "\n".join(self.lines[-60:]))
                self.cond.wait(left)

    def pin(self):
        return self.wait_for(PIN_LINE.pattern).group(1)

    def stop(self):
        self.proc.kill()
        self.proc.wait(10)


@pytest.fixture
def serving(fresh_config):
    s = Serving(fresh_config)
    yield s
    s.stop()
    print("\n".join(s.lines))  # shown by pytest when the test fails


def xdotool(wine, *args):
    return subprocess.run(["xdotool", *args], env=wine.env, capture_output=True, text=True, timeout=30)


def pointer(wine):
    out = xdotool(wine, "getmouselocation", "--shell").stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def wait_for_pointer(wine, expected, tolerance=1, timeout=5.0):
    deadline = time.monotonic() + timeout
    while True:
        at = pointer(wine)
        if all(abs(a - e) <= tolerance for a, e in zip(at, expected)):
            return at
        if time.monotonic() > deadline:
            raise AssertionError(f"pointer at {at}, expected {expected}")
        time.sleep(0.05)


class Phone:
    def __init__(self, ws):
        self.ws = ws

    async def send(self, **msg):
        await self.ws.send(json.dumps(msg))

    async def recv(self, timeout=10.0):
        return json.loads(await asyncio.wait_for(self.ws.recv(), timeout))


async def pair(serving):
    """Pairs a new phone: the approval box is answered with Return (its
    default button is Yes); should that not reach it, the box times out and
    the PIN from the banner pairs the phone instead."""
    phone = Phone(await websockets.connect(f"ws://127.0.0.1:{serving.port}/"))
    await phone.send(t="hello", device_id="wine-phone", device_name="Wine Phone", proto=1)
    assert (await phone.recv())["t"] == "approval_pending"
    found = await asyncio.to_thread(xdotool, serving.wine, "search", "--sync", "--name", "^Kestrova$")
    if found.returncode == 0:
        await asyncio.sleep(0.5)
        await asyncio.to_thread(xdotool, serving.wine, "key", "Return")
    reply = await phone.recv(timeout=60)
    if reply["t"] == "pair_required":
        await phone.send(t="pair_request", pin=serving.pin(), device_id="wine-phone", device_name="Wine Phone")
        reply = await phone.recv()
    assert reply["t"] == "pair_ok", reply
    welcome = await phone.recv()
    assert welcome["t"] == "welcome" and welcome["os"] == "windows", welcome
    return phone


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, 180))


def test_absolute_and_relative_moves_land_on_the_x_pointer(serving):
    wine = serving.wine

    async def scenario():
        phone = await pair(serving)
        for request_id, (fx, fy) in enumerate([(0.25, 0.75), (0.5, 0.5), (0.0, 0.0), (1.0, 1.0)], start=1):
            await phone.send(t="move_abs", x=fx, y=fy, id=request_id)
            assert await phone.recv() == {"t": "ack", "id": request_id}
            # Fractions of the desktop; 1.0 stays on the last pixel.
            expected = (min(int(fx * WIDTH), WIDTH - 1), min(int(fy * HEIGHT), HEIGHT - 1))
            await asyncio.to_thread(wait_for_pointer, wine, expected)

        await phone.send(t="move_abs", x=0.5, y=0.5, id=10)
        assert await phone.recv() == {"t": "ack", "id": 10}
        start = await asyncio.to_thread(wait_for_pointer, wine, (640, 400))
        # Three relative records in one binary frame: (+10, -5) each.
        await phone.ws.send(struct.pack("<bhh", 1, 10, -5) * 3)
        await asyncio.to_thread(wait_for_pointer, wine, (start[0] + 30, start[1] - 15))
        # A move past the edge stops at it.
        await phone.ws.send(struct.pack("<bhh", 1, -30000, 30000))
        await asyncio.to_thread(wait_for_pointer, wine, (0, HEIGHT - 1))

    run(scenario())
    serving.wait_for(r"the phone is moving the pointer, first event received")
