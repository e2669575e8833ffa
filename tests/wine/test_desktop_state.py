"""Clipboard, focus and the application list of the Windows build, under
Wine: a phone-like client talks to the real .exe over its WebSocket, and a
second Windows program (tests/wine/clipboard_tool.c, compiled here with the
mingw compiler) puts content on the real clipboard or reads it back."""

import base64
import pathlib
import struct
import subprocess
import zlib

import pytest
import websockets

from conftest import WINE
from serving import Server, authenticated, is_reply, with_phone

NOTEPAD_BUNDLE = "c:\\windows\\system32\\notepad.exe"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


@pytest.fixture(scope="module")
def server(wine):
    s = Server(wine)
    yield s
    s.stop()


@pytest.fixture(scope="module")
def tool(wine):
    """Runs the clipboard tool with arguments and returns its standard output lines."""
    exe = wine.compile(pathlib.Path(__file__).with_name("clipboard_tool.c"), "-luser32")

    def run(*args):
        r = subprocess.run([WINE, str(exe), *args], env=wine.env, capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr
        return r.stdout.decode().split()
    return run


def hex_of(text):
    return text.encode("utf-8").hex()


def png_size(png):
    assert png[:8] == PNG_SIGNATURE and png[12:16] == b"IHDR"
    return struct.unpack(">II", png[16:24])


def tiny_png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


def clipboards(messages):
    return [m for m in messages if m["t"] == "clipboard"]


def test_text_set_by_the_phone_is_read_by_another_program(server, tool):
    text = "Grüße ☕ 😀 done"

    async def scenario(phone):
        await phone.send(t="clip_set", id=1, text=text)
        assert (await phone.until(lambda m: is_reply(m, 1)))[-1] == {"t": "ack", "id": 1}
    with_phone(server, scenario)
    assert tool("get-text") == [hex_of(text)]


def test_clip_get_answers_with_the_content_and_no_ack(server, tool):
    tool("set-text", hex_of("from another program"))

    async def scenario(phone):
        await phone.send(t="clip_get", id=2)
        got = clipboards(await phone.until(lambda m: m["t"] == "clipboard"))[-1]
        assert got.get("text") == "from another program" and not got["concealed"]
        assert got.get("png_base64") is None
        assert not [m for m in await phone.during(1.0) if m["t"] in ("ack", "nack")]
    with_phone(server, scenario)


def test_png_set_by_the_phone_is_on_the_clipboard_as_png_only(server, tool):
    png = tiny_png()

    async def scenario(phone):
        await phone.send(t="clip_set_image", id=3, png_base64=base64.b64encode(png).decode())
        assert (await phone.until(lambda m: is_reply(m, 3)))[-1] == {"t": "ack", "id": 3}
    with_phone(server, scenario)
    assert tool("get-png") == [png.hex(), "no-dib"]


@pytest.mark.parametrize("encoded, reason", [
    ("iVBO-w0K", "invalid base64"),
    (base64.b64encode(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00").decode(), "not a PNG"),
])
def test_bad_images_are_refused_and_leave_the_clipboard_alone(server, tool, encoded, reason):
    tool("set-text", hex_of("keep me"))

    async def scenario(phone):
        await phone.send(t="clip_set_image", id=4, png_base64=encoded)
        assert (await phone.until(lambda m: is_reply(m, 4)))[-1] == {
            "t": "nack", "id": 4, "code": "clipboard_image", "msg": reason}
    with_phone(server, scenario)
    assert tool("get-text") == [hex_of("keep me")]


def test_watched_changes_arrive_as_text_png_or_concealed(server, tool):
    async def scenario(phone):
        await phone.send(t="clip_watch", id=5, on=True)
        assert (await phone.until(lambda m: is_reply(m, 5)))[-1] == {"t": "ack", "id": 5}

        # A change made by an earlier test may still be reported first; what
        # matters is the picture that follows.
        has_png = lambda m: m["t"] == "clipboard" and "png_base64" in m  # noqa: E731
        tool("set-dib", "3000", "2000")
        wide = (await phone.until(has_png))[-1]
        assert png_size(base64.b64decode(wide["png_base64"])) == (1400, 933)

        tool("set-dib", "200", "100")
        small = (await phone.until(has_png))[-1]
        assert png_size(base64.b64decode(small["png_base64"])) == (200, 100)

        tool("set-concealed", hex_of("hunter2"))
        hidden = clipboards(await phone.until(lambda m: m["t"] == "clipboard"))[-1]
        assert hidden["concealed"] is True and hidden.get("text") is None and hidden.get("png_base64") is None

        # Two changes in quick succession: one message, with the second text.
        tool("set-text", hex_of("first"), hex_of("second"))
        burst = clipboards(await phone.during(2.5))
        assert [m.get("text") for m in burst] == ["second"]

        await phone.send(t="clip_watch", id=6, on=False)
        assert (await phone.until(lambda m: is_reply(m, 6)))[-1] == {"t": "ack", "id": 6}
        tool("set-text", hex_of("unwatched"))
        assert clipboards(await phone.during(2.0)) == []
    with_phone(server, scenario)
    server.wait_for(r"clipboard subscription.*watching=true")


def test_focus_moves_to_notepad_once_and_the_list_shows_it(server, wine):
    async def scenario(phone):
        notepad = subprocess.Popen([WINE, "notepad"], env=wine.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            focus = (await phone.until(lambda m: m["t"] == "focus" and m["app"] == "notepad", timeout=30))[-1]
            assert focus.get("bundle") is None
            later = [m for m in await phone.during(1.5) if m["t"] == "focus"]
            assert later == []

            await phone.send(t="apps_list", id=7)
            seen = await phone.until(lambda m: is_reply(m, 7))
            assert [m["t"] for m in seen if m["t"] in ("apps", "ack")] == ["apps", "ack"]
            apps = next(m for m in seen if m["t"] == "apps")["apps"]
            assert {"name": "notepad", "bundle": NOTEPAD_BUNDLE} in apps
            assert len([a for a in apps if a["name"] == "notepad"]) == 1

            # A phone that arrives now is told in its welcome, with the bundle.
            async with websockets.connect(server.url()) as ws:
                _, welcome = await authenticated(ws)
            assert (welcome["focused_app"], welcome["focused_bundle"]) == ("notepad", NOTEPAD_BUNDLE)
            assert welcome["volume"] == 50 and {"clipboard", "apps"} <= set(welcome["caps"])
        finally:
            notepad.kill()
            notepad.wait(10)
    with_phone(server, scenario)
