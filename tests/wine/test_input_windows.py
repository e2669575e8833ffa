"""Real input under Wine: a phone-like client pairs with the serving .exe and
moves the pointer; the X pointer of the fixture's Xvfb display (1280x800)
shows where it went."""

import asyncio
import struct
import time

import pytest
import websockets

from serving import Phone, Server, answer_approval, xdotool

WIDTH, HEIGHT = 1280, 800


@pytest.fixture
def serving(wine):
    s = Server(wine, trusted=False)
    yield s
    s.stop()
    print("\n".join(s.lines))  # shown by pytest when the test fails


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


async def pair(serving):
    """Pairs a new phone by answering the approval box with Return (Yes is its default button)."""
    phone = Phone(await websockets.connect(serving.url()))
    await phone.send(t="hello", device_id="wine-phone", device_name="Wine Phone", proto=1)
    assert (await phone.recv())["t"] == "approval_pending"
    await answer_approval(serving.wine, "Return")
    reply = await phone.recv(timeout=30)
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
