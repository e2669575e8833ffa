"""Private networks for the mDNS tests and a browsing peer that runs in them.

Two network namespaces made for the test ("srv" for the advertiser, "peer"
for the browsers), joined by a veth pair on a private range: no packet of
these tests leaves them. python3-zeroconf is the independent browser.
"""

import contextlib
import json
import subprocess
import uuid

SERVICE = "_palavine._tcp.local."
PYTHON = "/usr/bin/python3"
SRV_ADDR = "10.231.7.1"
PEER_ADDR = "10.231.7.2"


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


@contextlib.contextmanager
def make_lan(devices, default_route):
    """Two namespaces joined by a veth pair; yields their names."""
    tag = uuid.uuid4().hex[:6]
    srv, peer = f"kmdns-srv-{tag}", f"kmdns-peer-{tag}"
    run("ip", "netns", "add", srv)
    run("ip", "netns", "add", peer)
    try:
        run("ip", "link", "add", devices[0], "netns", srv, "type", "veth", "peer", "name", devices[1], "netns", peer)
        for ns, dev, addr in ((srv, devices[0], SRV_ADDR), (peer, devices[1], PEER_ADDR)):
            # Link-local IPv6 addresses usable at once, without duplicate detection.
            for conf in ("all", "default", dev):
                run("ip", "netns", "exec", ns, "sysctl", "-qw", f"net.ipv6.conf.{conf}.accept_dad=0")
            run("ip", "-n", ns, "link", "set", "lo", "up")
            run("ip", "-n", ns, "addr", "add", f"{addr}/24", "dev", dev)
            run("ip", "-n", ns, "link", "set", dev, "up")
            if default_route:
                # Only lets the system pick a source address; nothing is behind it.
                run("ip", "-n", ns, "route", "add", "default", "dev", dev)
        yield {"srv": srv, "peer": peer}
    finally:
        subprocess.run(["ip", "netns", "del", srv], check=False)
        subprocess.run(["ip", "netns", "del", peer], check=False)


# A browsing peer: reports what it sees as JSON lines on standard output.
BROWSER = r"""
import json, sys, time
from zeroconf import Zeroconf, ServiceBrowser, ServiceListener, IPVersion
service, iface, want, stay = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
def say(**kw): print(json.dumps(kw), flush=True)
class Listener(ServiceListener):
    def __init__(self): self.seen = []
    def add_service(self, zc, t, name):
        self.seen.append(name); say(event="add", name=name, at=time.monotonic() - t0)
    def remove_service(self, zc, t, name): say(event="remove", name=name)
    def update_service(self, zc, t, name): pass
zc = Zeroconf(interfaces=[iface], ip_version=IPVersion.V4Only)
t0 = time.monotonic()
listener = Listener()
ServiceBrowser(zc, service, listener)
while len(listener.seen) < want and time.monotonic() - t0 < 8: time.sleep(0.05)
for name in list(listener.seen):
    info = zc.get_service_info(service, name, timeout=3000)
    if info is None: say(event="unresolved", name=name); continue
    txt, raw, i = [], info.text or b"", 0
    while i < len(raw):
        n = raw[i]; txt.append(raw[i + 1:i + 1 + n].decode()); i += 1 + n
    say(event="resolved", name=name, port=info.port, server=info.server, txt=txt,
        addresses=info.parsed_addresses())
say(event="ready")
time.sleep(stay)
zc.close()
"""


def browse(lan, want=1, stay=0.0, service=SERVICE):
    """Starts a browser in the peer namespace; read it with `events`."""
    return subprocess.Popen(["ip", "netns", "exec", lan["peer"], PYTHON, "-c", BROWSER, service, PEER_ADDR,
                             str(want), str(stay)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def events(proc, timeout=20):
    out, err = proc.communicate(timeout=timeout)
    assert proc.returncode == 0, err
    return [json.loads(line) for line in out.splitlines()]


def resolved(evs):
    return {e["name"]: e for e in evs if e["event"] == "resolved"}
