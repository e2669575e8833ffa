"""The pairing page in a real headless Chromium against the real server: what
the user sees, the Unpair button with its confirmation, and the refusals that
keep other websites and other processes' mistakes away from the trust list."""

import asyncio
import hashlib
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

import pytest
import websockets

from server_harness import ServerProcess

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


class PageServer(ServerProcess):
    """The serving binary, started with two phones already paired."""

    def __init__(self, exe, env, home):
        devices = [{"device_id": "id-ann", "name": ANN, "token_hash": token_hash("tok-ann"), "added_unix": 5},
                   {"device_id": "id-bob", "name": BOB, "token_hash": token_hash("tok-bob"), "added_unix": 6}]
        (home / "config.json").write_text(json.dumps({"server_id": "sid", "name": "Desk & <Co>", "port": 1978,
                                                      "trusted": devices}))
        super().__init__(exe, env, home)
        self.page_port = self.port + 1
        self.wait_for(r"pairing page on http://127\.0\.0\.1:%d/" % self.page_port)

    @property
    def page_url(self):
        return f"http://127.0.0.1:{self.page_port}/"

    def trusted_names(self):
        return [d["name"] for d in json.loads(self.config.read_text())["trusted"]]


@pytest.fixture
def server(exe, env, home):
    s = PageServer(exe, env, home)
    yield s
    s.stop()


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
        await tab.open(server.page_url)
        assert await tab.js("document.title") == "Pair with Desk & <Co>"
        assert await tab.js("document.querySelector('.pin').textContent") == server.pin()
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
    server.wait_for("unpaired from the pairing page")


def test_declined_confirmation_keeps_the_phone(server, devtools_port):
    async def scenario(tab):
        await tab.open(server.page_url)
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
    request = urllib.request.Request(server.page_url + "forget", data=body, method="POST")
    with pytest.raises(urllib.error.HTTPError) as refused:
        urllib.request.urlopen(request, timeout=10)
    assert refused.value.code == 403
    assert refused.value.read() == b"<h1>Not from here</h1>"
    server.wait_for("refused a forget request with no local header")

    rebound = raw_request(server.page_port, forget_head(server.page_port, len(body), host="evil.example") + body)
    assert rebound.startswith(b"HTTP/1.1 403 Forbidden\r\n")
    page_elsewhere = raw_request(server.page_port, b"GET / HTTP/1.1\r\nHost: attacker.example:80\r\n\r\n")
    assert page_elsewhere.startswith(b"HTTP/1.1 403 ") and server.pin().encode() not in page_elsewhere
    assert server.trusted_names() == [ANN, BOB]


def test_split_post_still_unpairs(server):
    body = b"id=" + urllib.parse.quote(BOB, safe="").encode()
    answer = raw_request(server.page_port, forget_head(server.page_port, len(body)), body)
    assert answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:200]
    assert server.trusted_names() == [ANN]
