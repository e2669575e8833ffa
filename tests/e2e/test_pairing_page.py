"""The pairing page in a real headless Chromium against the real server: what
the user sees, the Unpair button with its confirmation, and the refusals that
keep other websites and other processes' mistakes away from the trust list."""

import asyncio
import hashlib
import json
import os
import pathlib
import re
import socket
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

import pytest
import websockets

from conftest import free_port

CHROMIUM = "/usr/bin/chromium"
# Names that would break naive escaping, in the page's HTML and in its script.
ANN = "Ann's \"phone\" \\ <b>1</b>"
BOB = "Bob"


def token_hash(token):
    return hashlib.sha256(token.encode()).hexdigest()


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def can_connect(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


class Server:
    def __init__(self, port, config_path, output):
        self.port = port
        self.page_port = port + 1
        self.config_path = config_path
        self.output = output

    @property
    def url(self):
        return f"http://127.0.0.1:{self.page_port}/"

    def log(self):
        return self.output.read_text(errors="replace")

    def trusted_names(self):
        return [d["name"] for d in json.loads(self.config_path.read_text())["trusted"]]


@pytest.fixture
def server(exe, env, home, tmp_path):
    port = free_port()
    config_path = home / "config" / "Kestrova" / "config.json"
    config_path.parent.mkdir(parents=True, exist_ok=True)
    devices = [{"device_id": "id-ann", "name": ANN, "token_hash": token_hash("tok-ann"), "added_unix": 5},
               {"device_id": "id-bob", "name": BOB, "token_hash": token_hash("tok-bob"), "added_unix": 6}]
    config_path.write_text(json.dumps({"server_id": "sid", "name": "Desk & <Co>", "port": port,
                                       "trusted": devices}))
    output = tmp_path / "server.out"
    with open(output, "wb") as out:
        proc = subprocess.Popen([exe, "--serve", "--dry-run"], env=env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
    s = Server(port, config_path, output)
    try:
        wait_for(lambda: "pairing page on" in s.log() and can_connect(s.page_port) and can_connect(port), 20,
                 "the server and its pairing page")
        s.pin = re.search(r"Pairing PIN:\s+(\d{4})", s.log()).group(1)
        yield s
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


@pytest.fixture
def devtools_port(tmp_path):
    profile = tmp_path / "chromium-profile"
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DISPLAY", "WAYLAND"))}
    env["HOME"] = str(tmp_path)
    proc = subprocess.Popen([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync",
                             "--no-first-run", f"--user-data-dir={profile}", "--remote-debugging-port=0",
                             "about:blank"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    try:
        active = profile / "DevToolsActivePort"
        wait_for(lambda: active.exists() and active.read_text().strip(), 30, "Chromium's DevTools port")
        yield int(active.read_text().split()[0])
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Tab:
    """One Chromium tab driven over the DevTools protocol."""

    def __init__(self, ws):
        self.ws = ws
        self.last_id = 0
        self.replies = {}
        self.events = asyncio.Queue()
        self.reader = asyncio.ensure_future(self._read())

    async def _read(self):
        async for text in self.ws:
            message = json.loads(text)
            if "id" in message:
                self.replies.pop(message["id"]).set_result(message)
            else:
                await self.events.put(message)

    async def call(self, method, **params):
        self.last_id += 1
        reply = asyncio.get_running_loop().create_future()
        self.replies[self.last_id] = reply
        await self.ws.send(json.dumps({"id": self.last_id, "method": method, "params": params}))
        message = await asyncio.wait_for(reply, 15)
        assert "error" not in message, message
        return message["result"]

    async def event(self, method, timeout=15):
        async def next_matching():
            while True:
                e = await self.events.get()
                if e["method"] == method:
                    return e["params"]
        return await asyncio.wait_for(next_matching(), timeout)

    async def js(self, expression):
        result = await self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        assert "exceptionDetails" not in result, result
        return result["result"].get("value")

    async def open(self, url):
        await self.call("Page.navigate", url=url)
        await self.event("Page.loadEventFired")


async def with_tab(devtools_port, scenario):
    targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{devtools_port}/json/list", timeout=10))
    page = next(t for t in targets if t["type"] == "page")
    async with websockets.connect(page["webSocketDebuggerUrl"], max_size=None) as ws:
        tab = Tab(ws)
        await tab.call("Page.enable")
        await tab.call("Runtime.enable")
        try:
            return await scenario(tab)
        finally:
            tab.reader.cancel()


async def phone_session(port, device_id, name, token):
    ws = await websockets.connect(f"ws://127.0.0.1:{port}/")
    await ws.send(json.dumps({"t": "hello", "device_id": device_id, "device_name": name, "token": token,
                              "proto": 1}))
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), 10))
        if message["t"] == "welcome":
            return ws
        assert message["t"] != "error", message


async def next_error(ws):
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), 10))
        if message["t"] == "error":
            return message


def test_unpair_in_the_browser(server, devtools_port):
    async def scenario(tab):
        phone = await phone_session(server.port, "id-ann", "Ann", "tok-ann")
        await tab.open(server.url)
        assert await tab.js("document.title") == "Pair with Desk & <Co>"
        assert await tab.js("document.querySelector('.pin').textContent") == server.pin
        assert await tab.js("document.querySelector('.sub').textContent") == \
            "2 phones paired \u00b7 scan to add another"
        assert await tab.js("document.querySelector('.qr svg') !== null")
        assert await tab.js("[...document.querySelectorAll('.row span')].map(s => s.textContent)") == [ANN, BOB]

        # The click runs after evaluate returns: confirm() blocks the page until answered.
        await tab.js("setTimeout(() => document.querySelector('.row button').click(), 0)")
        dialog = await tab.event("Page.javascriptDialogOpening")
        assert dialog["type"] == "confirm"
        assert dialog["message"] == f"Unpair {ANN}? It will have to pair again to control this computer."
        await tab.call("Page.handleJavaScriptDialog", accept=True)
        await tab.event("Page.loadEventFired")  # the script reloads once the request is done

        assert await tab.js("[...document.querySelectorAll('.row span')].map(s => s.textContent)") == [BOB]
        assert await tab.js("document.querySelector('.sub').textContent") == \
            "One phone paired \u00b7 scan to add another"
        ended = await next_error(phone)
        assert (ended["code"], ended["msg"]) == ("unpaired", "this computer no longer trusts this phone")
        await phone.close()

    asyncio.run(with_tab(devtools_port, scenario))
    assert server.trusted_names() == [BOB]
    assert "unpaired from the pairing page" in server.log()


def test_declined_confirmation_keeps_the_phone(server, devtools_port):
    async def scenario(tab):
        await tab.open(server.url)
        await tab.js("setTimeout(() => document.querySelectorAll('.row button')[1].click(), 0)")
        dialog = await tab.event("Page.javascriptDialogOpening")
        assert dialog["message"].startswith("Unpair Bob?")
        await tab.call("Page.handleJavaScriptDialog", accept=False)
        await asyncio.sleep(0.5)
        return await tab.js("document.querySelectorAll('.row').length")

    assert asyncio.run(with_tab(devtools_port, scenario)) == 2
    assert server.trusted_names() == [ANN, BOB]


def raw_request(port, *parts):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        for i, part in enumerate(parts):
            if i:
                time.sleep(0.3)
            s.sendall(part)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    return answer


def forget_head(page_port, length, local=True, host=None):
    host = host or f"127.0.0.1:{page_port}"
    local_line = b"X-Kestrova-Local: 1\r\n" if local else b""
    return (f"POST /forget HTTP/1.1\r\nHost: {host}\r\n".encode() + local_line +
            f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {length}\r\n\r\n".encode())


def test_forget_needs_the_local_header_and_our_host(server):
    body = b"id=id-bob"
    request = urllib.request.Request(server.url + "forget", data=body, method="POST")
    with pytest.raises(urllib.error.HTTPError) as refused:
        urllib.request.urlopen(request, timeout=10)
    assert refused.value.code == 403
    assert refused.value.read() == b"<h1>Not from here</h1>"
    assert "refused a forget request with no local header" in server.log()

    rebound = raw_request(server.page_port, forget_head(server.page_port, len(body), host="evil.example") + body)
    assert rebound.startswith(b"HTTP/1.1 403 Forbidden\r\n")
    page_elsewhere = raw_request(server.page_port, b"GET / HTTP/1.1\r\nHost: attacker.example:80\r\n\r\n")
    assert page_elsewhere.startswith(b"HTTP/1.1 403 ") and server.pin.encode() not in page_elsewhere
    assert server.trusted_names() == [ANN, BOB]


def test_split_post_still_unpairs(server):
    body = b"id=" + urllib.parse.quote(BOB, safe="").encode()
    answer = raw_request(server.page_port, forget_head(server.page_port, len(body)), body)
    assert answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:200]
    assert server.trusted_names() == [ANN]
