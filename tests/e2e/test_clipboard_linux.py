"""On Linux the clipboard, the application list, media and power actions
are not offered to phones: every such request is answered, and none pretends
to have worked."""

import base64

import pytest

from server_harness import ServerProcess, paired_phone, run, server  # noqa: F401 (fixture)

UNAVAILABLE = "the clipboard is not available on this platform"
PNG = b"\x89PNG\r\n\x1a\n" + b"\x00" * 8


@pytest.mark.parametrize("request_, reply", [
    (dict(t="clip_set", id=2, text="hi"), dict(t="nack", id=2, code="clipboard", msg=UNAVAILABLE)),
    (dict(t="clip_set_image", id=3, png_base64="iVBO-w0K"),
     dict(t="nack", id=3, code="clipboard_image", msg="invalid base64")),
    (dict(t="clip_set_image", id=4, png_base64=base64.b64encode(b"\xff\xd8\xff\xe0JFIF").decode()),
     dict(t="nack", id=4, code="clipboard_image", msg="not a PNG")),
    (dict(t="clip_set_image", id=5, png_base64=base64.b64encode(PNG).decode()),
     dict(t="nack", id=5, code="clipboard_image", msg=UNAVAILABLE)),
    (dict(t="clip_watch", id=6, on=True), dict(t="ack", id=6)),
])
def test_requests_are_answered_with_what_this_platform_can_do(server, request_, reply):
    async def scenario():
        phone, _ = await paired_phone(server)
        await phone.send(**request_)
        assert await phone.recv() == reply
        await phone.expect_silence()
    run(scenario())


def test_clip_get_answers_an_empty_clip_without_ack(server):
    async def scenario():
        phone, _ = await paired_phone(server)
        await phone.send(t="clip_get", id=1)
        got = await phone.recv()
        assert got["t"] == "clipboard" and got["concealed"] is False
        assert got.get("text") is None and got.get("png_base64") is None
        await phone.expect_silence()
    run(scenario())


def test_apps_list_is_refused_with_the_apps_code(server):
    async def scenario():
        phone, _ = await paired_phone(server)
        await phone.send(t="apps_list", id=7)
        reply = await phone.recv()
        assert (reply["t"], reply["id"], reply["code"]) == ("nack", 7, "apps")
        assert reply["msg"].endswith("not available on this platform")
        await phone.expect_silence()
    run(scenario())


@pytest.fixture
def live_server(exe, env, home):
    """Serving for real, not in dry-run, so that actions are attempted."""
    s = ServerProcess(exe, env, home, dry_run=False)
    yield s
    s.stop()


@pytest.mark.parametrize("request_", [
    dict(t="power", act="lock", id=8),
    dict(t="power", act="shutdown", id=8),
    dict(t="media", act="play_pause", id=8),
    dict(t="media", act="vol_set", value=70, id=8),
])
def test_actions_fail_as_actions(live_server, request_):
    async def scenario():
        phone, _ = await paired_phone(live_server)
        await phone.send(**request_)
        assert await phone.recv() == dict(t="nack", id=8, code="action", msg="not available on this platform")
        await phone.expect_silence()
    run(scenario())
