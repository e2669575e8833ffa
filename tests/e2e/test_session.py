"""A phone's session against the real server in dry-run mode: the hello,
authentication, pairing with the PIN from the banner, requests and replies,
the pointer fast path and the clean-up at the end."""

import asyncio
import json
import socket
import struct

import pytest
import websockets

from server_harness import Phone, paired_phone, run, server  # noqa: F401 (fixture)

EXPECTED_CAPS = ["input", "media", "power", "focus", "macros", "apps", "clipboard"]


def test_hello_timeout_closes_a_silent_phone(server):
    async def scenario():
        phone = await Phone.connect(server.url)
        with pytest.raises(websockets.ConnectionClosed):
            await phone.recv(timeout=13)  # nothing is sent, then the close
    run(scenario())


@pytest.mark.parametrize("first", [json.dumps({"t": "ping", "id": 1}), "not json"])
def test_first_message_must_be_hello(server, first):
    async def scenario():
        phone = await Phone.connect(server.url)
        await phone.ws.send(first)
        assert await phone.recv() == {"t": "error", "code": "expected_hello", "msg": "first message must be hello"}
        with pytest.raises(websockets.ConnectionClosed):
            await phone.recv()
    run(scenario())


def test_proto_mismatch_is_reported_then_the_token_still_counts(server):
    async def scenario():
        phone, token = await paired_phone(server)
        await phone.close()
        again = await Phone.connect(server.url)
        await again.hello(token=token, proto=2)
        assert await again.recv() == {"t": "error", "code": "proto", "msg": "server speaks v1"}
        assert (await again.recv())["t"] == "welcome"
    run(scenario())


def test_token_gives_exactly_one_welcome_with_the_caps(server):
    async def scenario():
        phone, token = await paired_phone(server)
        await phone.close()
        again = await Phone.connect(server.url)
        await again.hello(token=token)
        welcome = await again.recv()
        assert welcome["t"] == "welcome"
        assert welcome["caps"] == EXPECTED_CAPS
        assert welcome["os"] == "linux"
        assert welcome["ver"] == "0.1.0"
        assert welcome["volume"] == 50
        assert welcome["focused_app"] is None
        assert "mac" in welcome and "desktop" not in welcome and "input_warning" not in welcome
        config = json.loads(server.config.read_text())
        assert welcome["server_id"] == config["server_id"] and welcome["server_name"] == config["name"]
        await again.expect_silence()
        server.wait_for(r"authenticated with token.*device=Test Phone")
    run(scenario())


def test_wrong_token_falls_back_to_the_pin(server):
    async def scenario():
        phone = await Phone.connect(server.url)
        await phone.hello(token="0" * 64)
        assert (await phone.recv())["t"] == "approval_pending"
        required = await phone.recv()
        assert required["t"] == "pair_required"
        assert required["server_id"] == json.loads(server.config.read_text())["server_id"]
        server.wait_for(r"no answer at the computer; PIN it is")
    run(scenario())


def test_before_pairing_only_ping_and_pair_request_are_served(server):
    async def scenario():
        phone = await Phone.connect(server.url)
        await phone.until_pair_required()
        await phone.send(t="click", btn="l", id=3)
        assert await phone.recv() == {"t": "error", "code": "unauthorized", "msg": "pair first"}
        await phone.send(t="ping", id=4)
        assert await phone.recv() == {"t": "pong", "id": 4}
        await phone.ws.send(bytes([1, 10, 0, 0, 0]))  # ignored: not paired
        await phone.expect_silence()
    run(scenario())
    assert server.count(r"first event received") == 0


def test_bad_json_is_answered_and_the_session_goes_on(server):
    async def scenario():
        phone, _ = await paired_phone(server)
        await phone.ws.send('{"t":"click","btn":"x"}')
        err = await phone.recv()
        assert err["t"] == "error" and err["code"] == "bad_json" and err["msg"]
        await phone.send(t="ping", id=9)
        assert await phone.recv() == {"t": "pong", "id": 9}
    run(scenario())


def test_pin_pairing_rotates_the_pin_and_shares_the_counter(server):
    async def scenario():
        first_pin = server.pin()
        since = server.mark()
        phone, token = await paired_phone(server, "phone-a", "Phone A")
        assert len(token) == 64
        new_pin = server.pin(since)
        assert new_pin != first_pin
        server.wait_for(r"paired.*device=Phone A")
        # The used PIN is worthless now, and a wrong try counts for everyone.
        b = await Phone.connect(server.url, "phone-b", "Phone B")
        await b.until_pair_required()
        assert await b.pair(first_pin) == {"t": "pair_fail", "reason": "wrong_pin", "attempts_left": 4}
        c = await Phone.connect(server.url, "phone-c", "Phone C")
        await c.until_pair_required()
        wrong = "%04d" % ((int(new_pin) + 1) % 10000)
        assert await c.pair(wrong) == {"t": "pair_fail", "reason": "wrong_pin", "attempts_left": 3}
        assert await c.pair(new_pin + " ") == {"t": "pair_fail", "reason": "wrong_pin", "attempts_left": 2}
    run(scenario())


def test_lock_out_rotates_the_pin_and_starts_a_cool_down(server):
    async def scenario():
        pin = server.pin()
        wrong = "%04d" % ((int(pin) + 1) % 10000)
        phone = await Phone.connect(server.url)
        await phone.until_pair_required()
        for left in (4, 3, 2, 1):
            assert await phone.pair(wrong) == {"t": "pair_fail", "reason": "wrong_pin", "attempts_left": left}
        since = server.mark()
        assert await phone.pair(wrong) == {"t": "pair_fail", "reason": "locked_out", "attempts_left": 0}
        with pytest.raises(websockets.ConnectionClosed):
            await phone.recv()
        server.wait_for(r"WARN.*pairing locked out; PIN rotated.*cooldown_s=30", since)
        new_pin = server.pin(since)
        assert new_pin != pin

        # During the cool-down even the right PIN is refused and ends the session,
        # and neither the PIN nor its counter moves.
        since = server.mark()
        again = await Phone.connect(server.url, "phone-2")
        await again.until_pair_required()
        assert await again.pair(new_pin) == {"t": "pair_fail", "reason": "locked_out", "attempts_left": 0}
        with pytest.raises(websockets.ConnectionClosed):
            await again.recv()
        server.wait_for(r"refused during the lock-out cool-down", since)
        await asyncio.sleep(0.5)
        assert server.pins(since) == []
    run(scenario())


def test_ping_pong(server):
    async def scenario():
        phone, _ = await paired_phone(server)
        await phone.send(t="ping", id=18446744073709551615)
        assert await phone.recv() == {"t": "pong", "id": 18446744073709551615}
    run(scenario())


def test_click_with_id_is_acked_and_without_id_is_silent(server):
    async def scenario():
        phone, _ = await paired_phone(server)
        await phone.send(t="click", btn="l", id=7)
        assert await phone.recv() == {"t": "ack", "id": 7}
        await phone.send(t="click", btn="r")
        await phone.expect_silence()
    run(scenario())
    server.wait_for(r"inject.*cmd=Click \{ btn: L \}")


def test_binary_pointer_records_reach_the_dry_run_backend(server):
    async def scenario():
        phone, _ = await paired_phone(server)
        # (1, 10, -5), (2, 0, 3), a skipped kind 7, then a 2-byte tail.
        frame = struct.pack("<bhh", 1, 10, -5) + struct.pack("<bhh", 2, 0, 3) + struct.pack("<bhh", 7, 1, 1) + b"\x01\x02"
        await phone.ws.send(frame)
        # 97 more moves: 98 moves, 1 scroll and this click make 100 commands.
        await phone.ws.send(struct.pack("<bhh", 1, 1, 1) * 97)
        await phone.send(t="click", btn="l", id=1)
        assert await phone.recv() == {"t": "ack", "id": 1}
        await phone.expect_silence()
    run(scenario())
    server.wait_for(r"the phone is moving the pointer, first event received")
    server.wait_for(r"dry-run.*counters=moves=98 scrolls=1 clicks=1 keys=0")


def test_held_button_is_released_when_the_phone_goes(server):
    async def scenario():
        phone, _ = await paired_phone(server)
        await phone.send(t="button", btn="l", dir="down", id=1)
        assert await phone.recv() == {"t": "ack", "id": 1}
        await phone.send(t="button", btn="r", dir="down")
        await phone.close()
    run(scenario())
    server.wait_for(r"session ended holding a button, letting go.*btn=L")
    server.wait_for(r"session ended holding a button, letting go.*btn=R")
    server.wait_for(r"inject.*ButtonDir \{ btn: R, dir: Up \}")


def test_media_in_dry_run_moves_the_shared_simulated_volume(server):
    async def scenario():
        phone, token = await paired_phone(server)
        await phone.send(t="media", act="vol_up", id=1)
        assert await phone.recv() == {"t": "ack", "id": 1}
        assert await phone.recv() == {"t": "volume", "value": 56}
        await phone.send(t="media", act="vol_set", value=250)
        assert await phone.recv() == {"t": "volume", "value": 100}
        await phone.send(t="media", act="mute", id=2)
        assert await phone.recv() == {"t": "ack", "id": 2}
        await phone.send(t="power", act="shutdown", id=3)
        assert await phone.recv() == {"t": "ack", "id": 3}
        other = await Phone.connect(server.url)
        await other.hello(token=token)
        assert (await other.recv())["volume"] == 100
    run(scenario())
    server.wait_for(r"dry-run: media action suppressed.*act=mute")
    server.wait_for(r"dry-run: power action suppressed.*act=shutdown")


def test_screen_watch_is_refused_with_a_reason(server):
    async def scenario():
        phone, _ = await paired_phone(server)
        await phone.send(t="screen_watch", on=True)
        assert await phone.recv() == {"t": "screen_status", "available": False,
                                      "reason": "screen view is not available on this platform"}
        await phone.send(t="screen_watch", on=False)
        await phone.expect_silence()
    run(scenario())


def test_cross_site_upgrade_is_refused_with_403(server):
    async def scenario():
        with pytest.raises(websockets.InvalidStatusCode) as refused:
            await websockets.connect(server.url, origin="http://evil.example")
        assert refused.value.status_code == 403
        # Same host, other port and case: allowed.
        phone = await Phone.connect(server.url, origin="http://127.0.0.1:9")
        await phone.send(t="ping", id=1)
        assert (await phone.recv())["code"] == "expected_hello"
    run(scenario())
    server.wait_for(r"refused a cross-site WebSocket request.*origin=http://evil.example")


def test_ipv6_listener_on_loopback(server):
    if not socket.has_ipv6:
        pytest.skip("no IPv6 on this machine")
    server.wait_for(r"listening on \[::\]:%d" % server.port)

    async def scenario():
        phone = await Phone.connect(f"ws://[::1]:{server.port}/")
        await phone.send(t="ping", id=1)
        assert (await phone.recv())["code"] == "expected_hello"
    run(scenario())


def test_plain_http_request_gets_no_session(server):
    with socket.create_connection(("127.0.0.1", server.port)) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        s.settimeout(5)
        reply = s.recv(4096)
    assert not reply.startswith(b"HTTP/1.1 101")
