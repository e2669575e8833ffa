"""A phone drives the Windows build under Wine and every effect is looked at
for real: typed text and shortcuts in a Wine notepad read back through the
clipboard, the approval box answered with the keyboard, macros, shell steps,
and power actions run against stand-in programs found before the system's."""

import asyncio
import contextlib
import pathlib
import re
import shutil
import subprocess
import time

import pytest
import websockets

from conftest import WINE
from serving import Phone, Server, answer_approval, find_window, is_reply, with_phone

HERE = pathlib.Path(__file__).parent
SHELL_DISABLED = "shell steps are disabled on this server (start it with --allow-shell)"


@pytest.fixture(scope="module")
def stand_ins(wine):
    """A folder holding a copy of the .exe next to stand-ins named like the
    power programs: Windows looks in the program's own folder first."""
    folder = wine.root / "with-stand-ins"
    folder.mkdir(exist_ok=True)
    helper = wine.compile(HERE / "stand_in.c")
    for name in ("shutdown.exe", "rundll32.exe"):
        shutil.copy(helper, folder / name)
    shutil.copy(wine.exe, folder / "kestrova-server.exe")
    return folder


@pytest.fixture(scope="module")
def desk(wine, stand_ins):
    log, status = wine.root / "stand-in.log", wine.root / "stand-in.status"
    server = Server(wine, exe=str(stand_ins / "kestrova-server.exe"),
                    env={"KESTROVA_STAND_IN_LOG": f"Z:{log}", "KESTROVA_STAND_IN_STATUS": f"Z:{status}"})
    server.stand_in_log, server.stand_in_status = log, status
    yield server
    server.stop()


async def press(phone, id_, mods, key):
    await phone.send(t="key_combo", mods=mods, key=key, id=id_)
    assert await phone.reply_to(id_) == {"t": "ack", "id": id_}


async def clipboard_text(phone, id_):
    await phone.send(t="clip_get", id=id_)
    return (await phone.until(lambda m: m["t"] == "clipboard"))[-1].get("text")


async def clipboard_becomes(phone, text, timeout=10.0):
    """Whether the clipboard holds `text` within `timeout`: a program handles
    synthetic keys on its own time, after the injector has acknowledged them."""
    deadline = time.monotonic() + timeout
    while await clipboard_text(phone, 900) != text:
        if time.monotonic() > deadline:
            return False
        await asyncio.sleep(0.2)
    return True


@contextlib.asynccontextmanager
async def notepad_in_front(wine, phone):
    """A fresh notepad that has the keyboard focus: a probe typed into it
    comes back through the clipboard. The probe is left selected, so what is
    typed next replaces it."""
    proc = subprocess.Popen([WINE, "notepad"], env=wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        await asyncio.to_thread(find_window, wine, "Notepad$")
        for attempt in range(20):
            probe = f"probe {attempt}"
            await press(phone, 800, ["ctrl"], "a")
            await phone.send(t="key_text", text=probe, id=801)
            assert await phone.reply_to(801) == {"t": "ack", "id": 801}
            await press(phone, 802, ["ctrl"], "a")
            await press(phone, 803, ["ctrl"], "c")
            if await clipboard_becomes(phone, probe, timeout=2.0):
                break
        else:
            raise AssertionError("notepad never took the keyboard focus")
        yield proc
    finally:
        proc.kill()
        proc.wait(10)


def progress(id_, total, *states):
    """The progress messages of a run of `total` steps whose first steps end in `states`."""
    msgs = []
    for step, state in enumerate(states):
        msgs.append({"t": "macro_progress", "id": id_, "step": step, "total": total, "state": "running"})
        msgs.append({"t": "macro_progress", "id": id_, "step": step, "total": total, "state": state})
    return msgs


async def run_macro(phone, id_, steps):
    """Every progress message and the final reply of one macro run."""
    await phone.send(t="macro_run", id=id_, name="test", steps=steps)
    seen = await phone.until(lambda m: is_reply(m, id_), timeout=30)
    return [m for m in seen if m["t"] in ("macro_progress", "ack", "nack")]


def test_typed_text_and_shortcuts_reach_notepad(desk):
    text = "Grüße, ça va? ☕ 😀 Ωmega"

    async def scenario(phone):
        async with notepad_in_front(desk.wine, phone):
            await phone.send(t="key_text", text=text, id=1)
            assert await phone.reply_to(1) == {"t": "ack", "id": 1}
            await press(phone, 2, ["ctrl"], "a")
            await press(phone, 3, ["ctrl"], "c")
            assert await clipboard_becomes(phone, text)
    with_phone(desk, scenario)


def test_macro_steps_run_in_order(desk):
    text = "macro wrote this: ñ ✓"
    target = "https://example.invalid/page?a=1&b=two"
    steps = [{"k": "text", "text": text},
             {"k": "shortcut", "mods": ["ctrl"], "key": "a"},
             {"k": "shortcut", "mods": ["ctrl"], "key": "c"},
             {"k": "delay", "ms": 300},
             {"k": "url", "url": target}]

    async def scenario(phone):
        async with notepad_in_front(desk.wine, phone):
            started = time.monotonic()
            assert await run_macro(phone, 10, steps) == [*progress(10, 5, *["done"] * 5), {"t": "ack", "id": 10}]
            assert time.monotonic() - started >= 0.3
            # The copy shortcut ran after the text was typed: what it copied is that text.
            assert await clipboard_becomes(phone, text)
    with_phone(desk, scenario)
    # The URL reaches the browser whole, "&" and all; the browser starts on its own time.
    deadline = time.monotonic() + 20
    while target not in desk.wine.opened_urls() and time.monotonic() < deadline:
        time.sleep(0.2)
    assert desk.wine.opened_urls()[-1:] == [target]


def test_a_failing_step_ends_the_macro_and_shell_steps_need_permission(desk):
    steps = [{"k": "delay", "ms": 0},
             {"k": "shell", "cmd": "echo should never run> ran.txt"},
             {"k": "url", "url": "https://example.invalid/never"}]

    async def scenario(phone):
        assert await run_macro(phone, 20, steps) == [
            *progress(20, 3, "done", "failed"),
            {"t": "nack", "id": 20, "code": "macro_step_shell", "msg": f"step 2 (shell): {SHELL_DISABLED}"}]
        assert [m for m in await phone.during(1.0) if m["t"] == "macro_progress"] == []
    with_phone(desk, scenario)
    assert not (desk.wine.user_dir / "ran.txt").exists()
    assert "https://example.invalid/never" not in desk.wine.opened_urls()


@pytest.mark.parametrize("act, command_line, status, reply", [
    ("shutdown", "shutdown.exe /s /t 0", 0, {"t": "ack", "id": 30}),
    ("restart", "shutdown.exe /r /t 0", 0, {"t": "ack", "id": 30}),
    ("logoff", "shutdown.exe /l", 0, {"t": "ack", "id": 30}),
    ("sleep", "rundll32.exe powrprof.dll,SetSuspendState 0,1,0", 0, {"t": "ack", "id": 30}),
    ("lock", "rundll32.exe user32.dll,LockWorkStation", 0, {"t": "ack", "id": 30}),
    ("shutdown", "shutdown.exe /s /t 0", 5,
     {"t": "nack", "id": 30, "code": "action", "msg": "shutdown.exe exited with exit code: 5"}),
])
def test_power_actions_start_their_program_with_fixed_arguments(desk, act, command_line, status, reply):
    desk.stand_in_log.unlink(missing_ok=True)
    desk.stand_in_status.write_text(str(status))

    async def scenario(phone):
        await phone.send(t="power", act=act, id=30)
        assert await phone.reply_to(30, timeout=30) == reply
    with_phone(desk, scenario)
    assert desk.stand_in_log.read_text(encoding="utf-8").splitlines() == [command_line]
    # The program writes where the server writes.
    desk.wait_for("stand-in ran: " + re.escape(command_line))


@pytest.mark.parametrize("request_, replies", [
    ({"act": "vol_set", "value": 130}, [{"t": "ack", "id": 50}, {"t": "volume", "value": 100}]),
    ({"act": "vol_up"}, [{"t": "ack", "id": 50}, {"t": "volume", "value": 56}]),
    ({"act": "mute"}, [{"t": "ack", "id": 50}]),
    ({"act": "play_pause"}, [{"t": "ack", "id": 50}]),
    ({"act": "rewind"}, [{"t": "nack", "id": 50, "code": "action", "msg": 'unknown media action: "rewind"'}]),
])
def test_media_requests_press_keys_and_report_the_level_aimed_at(desk, request_, replies):
    async def scenario(phone):
        await phone.send(t="media", id=50, **request_)
        seen = await phone.until(lambda m: is_reply(m, 50))
        seen += [m for m in await phone.during(1.0) if m["t"] == "volume"]
        assert [m for m in seen if m["t"] in ("ack", "nack", "volume")] == replies
    with_phone(desk, scenario)


@pytest.fixture(scope="module")
def shell_desk(wine):
    server = Server(wine, "--allow-shell")
    yield server
    server.stop()


def test_allowed_shell_steps_run_in_the_home_folder_and_report_failures(shell_desk):
    home = shell_desk.wine.user_dir
    (home / "here.txt").unlink(missing_ok=True)
    steps = [{"k": "shell", "cmd": "cd> here.txt"},
             {"k": "shell", "cmd": "echo gone wrong 1>&2 & exit 3"}]

    async def scenario(phone):
        assert await run_macro(phone, 40, steps) == [
            *progress(40, 2, "done", "failed"),
            {"t": "nack", "id": 40, "code": "macro_step_shell", "msg": "step 2 (shell): exit 3: gone wrong"}]
    with_phone(shell_desk, scenario)
    assert (home / "here.txt").read_text().strip().lower().endswith(home.name.lower())


@pytest.fixture
def new_phone(wine):
    """A server that trusts no phone, and a phone that has said hello to it
    and is waiting for the answer at the computer."""
    server = Server(wine, trusted=False)

    async def hello(ws):
        phone = Phone(ws)
        await phone.send(t="hello", device_id="new-phone", device_name="New Phone", proto=1)
        assert (await phone.recv())["t"] == "approval_pending"
        return phone
    yield server, hello
    server.stop()


def test_yes_in_the_approval_box_pairs_the_phone(wine, new_phone):
    server, hello = new_phone

    async def scenario():
        async with websockets.connect(server.url()) as ws:
            phone = await hello(ws)
            await answer_approval(wine, "Return")
            paired = await phone.recv(timeout=30)
            assert paired["t"] == "pair_ok" and (await phone.recv())["t"] == "welcome"
        # The token handed over authenticates the phone from now on.
        async with websockets.connect(server.url()) as ws:
            phone = Phone(ws)
            await phone.send(t="hello", device_id="new-phone", device_name="New Phone", token=paired["token"], proto=1)
            assert (await phone.recv())["t"] == "welcome"
    asyncio.run(asyncio.wait_for(scenario(), 120))


def test_no_in_the_approval_box_refuses_the_phone(wine, new_phone):
    server, hello = new_phone

    async def scenario():
        async with websockets.connect(server.url()) as ws:
            phone = await hello(ws)
            await answer_approval(wine, "n")
            assert await phone.recv(timeout=30) == {"t": "pair_fail", "reason": "denied", "attempts_left": 5}
            assert (await phone.recv())["t"] == "pair_required"
    asyncio.run(asyncio.wait_for(scenario(), 120))
    server.wait_for(r"denied at the computer")
