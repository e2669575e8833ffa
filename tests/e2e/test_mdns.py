"""The mDNS advertisement as independent peers see it.

Everything runs inside two network namespaces made here (tests/mdns_peers.py):
the advertiser's and a peer's. No packet leaves them. python3-zeroconf and dig
are the independent peers.

The advertiser is tests/tools/mdns_advertise (built next to the server); set
KESTROVA_MDNS_TOOL to point elsewhere.
"""

import os
import pathlib
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from mdns_peers import PEER_ADDR, PYTHON, SERVICE, SRV_ADDR, browse, events, make_lan, resolved, run  # noqa: E402

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="network namespaces need root (CI runs as root)")


@pytest.fixture(scope="module")
def lan():
    """A plain LAN: the interface names avoid the prefixes that the address
    selection treats as virtual."""
    with make_lan(("lan0", "lan1"), default_route=True) as names:
        yield names


@pytest.fixture(scope="module")
def tool(request):
    path = os.environ.get("KESTROVA_MDNS_TOOL")
    if not path:
        try:
            exe = request.config.getoption("--exe")
        except ValueError:
            exe = None
        assert exe, "pass --exe (the server binary) or set KESTROVA_MDNS_TOOL"
        path = pathlib.Path(exe).resolve().parent / "tests" / "mdns_advertise"
    assert pathlib.Path(path).is_file(), f"no advertiser at {path}"
    return str(path)


class Advertiser:
    """One advertiser process in the server namespace, its output collected."""

    def __init__(self, tool, ns, name, port, server_id):
        self.home = tempfile.TemporaryDirectory()
        env = dict(os.environ, HOME=self.home.name, XDG_CONFIG_HOME=self.home.name,
                   XDG_STATE_HOME=self.home.name, NO_COLOR="1",
                   KESTROVA_LOG="info,kestrova_server::discovery=debug")
        self.proc = subprocess.Popen(["ip", "netns", "exec", ns, tool, name, str(port), server_id],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def wait_for(self, text, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in line for line in self.lines):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError(f"no {text!r} in output:\n" + "\n".join(self.lines))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=2)
        self.home.cleanup()
        return self.proc.returncode


@pytest.fixture
def advertise(tool, lan):
    started = []

    def start(name="Study PC", port=2000, server_id=None):
        a = Advertiser(tool, lan["srv"], name, port, server_id or str(uuid.uuid4()))
        started.append(a)
        a.wait_for("advertising on mDNS")
        a.wait_for("is ours")  # probing is over: the responder answers from now on
        return a

    yield start
    for a in started:
        a.stop()


def test_a_browser_finds_and_resolves_the_service(advertise):
    server_id = str(uuid.uuid4())
    advertise("Study PC", 2000, server_id)
    evs = events(browse(lan=pytest.lan))
    found = resolved(evs)
    name = "Study PC (port 2000)." + SERVICE
    assert list(found) == [name], evs
    info = found[name]
    assert info["port"] == 2000
    assert info["txt"] == ["proto=1", "os=linux", "ver=0.1.0", f"id={server_id}"]
    assert info["addresses"] == [SRV_ADDR]
    assert info["server"] == host_record_name()
    first = next(e for e in evs if e["event"] == "add")
    assert first["at"] < 2.0, "the browser should find the service within about a second"


def host_record_name():
    host = socket.gethostname()
    while host.endswith(".local"):
        host = host[: -len(".local")]
    return f"{host}.local."


def dig(lan, server, name, rtype):
    out = run("ip", "netns", "exec", lan["peer"], "dig", "-p", "5353", f"@{server}", name, rtype,
              "+time=2", "+tries=1", "+noall", "+comments", "+answer").stdout
    assert "status: NOERROR" in out, out
    answers = [line.split(None, 4) for line in out.splitlines() if line and not line.startswith(";")]
    return [(a[0], int(a[1]), a[3], a[4]) for a in answers]


def test_one_shot_dig_queries_get_well_formed_answers(advertise):
    server_id = str(uuid.uuid4())
    advertise("Den", 1978, server_id)
    lan = pytest.lan
    instance = "Den._palavine._tcp.local."
    host = host_record_name()

    ptr = dig(lan, SRV_ADDR, SERVICE, "PTR")
    assert ptr == [(SERVICE, 10, "PTR", instance)] or ptr[0][3] == instance, ptr
    assert all(ttl <= 10 for _, ttl, _, _ in ptr), "one-shot answers carry at most 10 s"
    assert dig(lan, SRV_ADDR, "_services._dns-sd._udp.local.", "PTR")[0][3] == SERVICE
    assert [(t, d) for _, _, t, d in dig(lan, SRV_ADDR, instance, "SRV")] == [("SRV", f"0 0 1978 {host}")]
    txt = dig(lan, SRV_ADDR, instance, "TXT")
    assert txt[0][3] == f'"proto=1" "os=linux" "ver=0.1.0" "id={server_id}"'
    assert [(t, d) for _, _, t, d in dig(lan, SRV_ADDR, host, "A")] == [("A", SRV_ADDR)]


GROUP_QUERY = r"""
import socket, struct, sys
name = b"".join(bytes([len(l)]) + l for l in b"_palavine._tcp.local".split(b".")) + b"\0"
query = struct.pack(">HHHHHH", 0xBEEF, 0, 1, 0, 0, 0) + name + struct.pack(">HH", 12, 1)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(sys.argv[1]))
s.settimeout(3)
s.sendto(query, ("224.0.0.251", 5353))
data, sender = s.recvfrom(9000)
print(sender[0], sender[1], data.hex())
"""


def group_query(lan):
    """A one-shot PTR query to the multicast group from an ordinary port (dig
    9.18 cannot do this: it connects its socket to the group address, so the
    unicast answer never reaches it)."""
    out = run("ip", "netns", "exec", lan["peer"], PYTHON, "-c", GROUP_QUERY, PEER_ADDR).stdout.split()
    return out[0], int(out[1]), bytes.fromhex(out[2])


def test_a_one_shot_query_to_the_group_is_answered_to_its_sender(advertise):
    """The answer comes back by unicast with the query's id and question."""
    advertise("Den", 1978)
    sender, port, data = group_query(pytest.lan)
    assert (sender, port) == (SRV_ADDR, 5353)
    ident, flags, qd, an = struct.unpack(">HHHH", data[:8])
    assert ident == 0xBEEF and flags & 0x8000 and qd == 1 and an == 1
    assert b"\x03Den\xc0\x0c" in data  # the instance, compressed against the question


GROUP_QUERY_V6 = r"""
import socket, struct, sys
name = b"".join(bytes([len(l)]) + l for l in b"_palavine._tcp.local".split(b".")) + b"\0"
query = struct.pack(">HHHHHH", 0x4242, 0, 1, 0, 0, 0) + name + struct.pack(">HH", 12, 1)
index = socket.if_nametoindex(sys.argv[1])
s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
s.settimeout(3)
s.sendto(query, ("ff02::fb", 5353, 0, index))
data, sender = s.recvfrom(9000)
print(sender[0], sender[1], data.hex())
"""


def test_queries_over_ipv6_are_answered_too(advertise):
    advertise("Six", 1978)
    out = run("ip", "netns", "exec", pytest.lan["peer"], PYTHON, "-c", GROUP_QUERY_V6, "lan1").stdout.split()
    sender, port, data = out[0], int(out[1]), bytes.fromhex(out[2])
    assert sender.startswith("fe80:") and port == 5353
    ident, flags, qd, an = struct.unpack(">HHHH", data[:8])
    assert ident == 0x4242 and flags & 0x8000 and an == 1
    assert b"\x03Six\xc0\x0c" in data
    assert bytes([10, 231, 7, 1]) in data, "the A record rides along"


def test_goodbyes_on_sigterm_make_the_browser_drop_the_service(advertise):
    adv = advertise("Leaving", 2001)
    browser = browse(pytest.lan, stay=6.0)
    # Wait until the browser has resolved the service, then stop the advertiser.
    line = ""
    deadline = time.monotonic() + 10
    while '"ready"' not in line and time.monotonic() < deadline:
        line = browser.stdout.readline()
    assert '"ready"' in line
    stopped = time.monotonic()
    assert adv.stop() == 128 + signal.SIGTERM
    evs = events(browser)
    removed = [e for e in evs if e["event"] == "remove"]
    assert removed and removed[0]["name"] == "Leaving (port 2001)." + SERVICE
    assert time.monotonic() - stopped < 6.5


OTHER_RESPONDER = r"""
import socket, sys, time
from zeroconf import Zeroconf, ServiceInfo, IPVersion
zc = Zeroconf(interfaces=[sys.argv[1]], ip_version=IPVersion.V4Only)
zc.register_service(ServiceInfo("_other._tcp.local.", "Neighbour._other._tcp.local.", port=7,
                                addresses=[socket.inet_aton(sys.argv[1])], server="neighbour.local."))
print("registered", flush=True)
time.sleep(float(sys.argv[2]))
zc.close()
"""


def test_another_responder_on_the_same_port_does_not_silence_ours(advertise):
    lan = pytest.lan
    other = subprocess.Popen(["ip", "netns", "exec", lan["srv"], PYTHON, "-c", OTHER_RESPONDER, SRV_ADDR, "20"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert other.stdout.readline().strip() == "registered"
        advertise("Shared", 2002)
        ours = resolved(events(browse(lan)))
        theirs = resolved(events(browse(lan, service="_other._tcp.local.")))
        assert ("Shared (port 2002)." + SERVICE) in ours
        assert "Neighbour._other._tcp.local." in theirs, "the other responder must keep working too"
        # Unicast to port 5353 reaches only one of the sharing sockets (the
        # kernel picks); queries to the group reach both.
        assert group_query(lan)[0] == SRV_ADDR
    finally:
        other.kill()
        other.wait()


def test_a_taken_name_is_renamed(advertise):
    """Two servers configured with the same name: the later one probes, sees
    the name defended and takes "{name} (2)"."""
    first_id, second_id = str(uuid.uuid4()), str(uuid.uuid4())
    advertise("Twin", 1978, first_id)
    time.sleep(1.2)  # the first one has finished probing and announced
    second = advertise("Twin", 1978, second_id)
    assert any('advertising as "Twin (2)"' in line for line in second.lines), second.lines
    found = resolved(events(browse(pytest.lan, want=2)))
    assert {n: e["txt"][-1] for n, e in found.items()} == {
        "Twin." + SERVICE: f"id={first_id}",
        "Twin (2)." + SERVICE: f"id={second_id}",
    }


@pytest.fixture(autouse=True)
def _share_lan(lan):
    # Tests reach the namespaces through pytest.lan to keep their signatures short.
    pytest.lan = lan
    yield


def test_without_a_reachable_address_the_responder_picks_its_own(tool):
    """Only a "virtual" interface and no route: nothing counts as reachable,
    so the advertisement falls back to the responder's own choice."""
    with make_lan(("veth-srv", "veth-peer"), default_route=False) as other:
        adv = Advertiser(tool, other["srv"], "Fallback", 1978, "fb")
        try:
            adv.wait_for("is ours")
            assert any("no reachable address to advertise; falling back to auto-detection" in l for l in adv.lines)
            assert any(l.endswith("addresses=") for l in adv.lines if "advertising on mDNS" in l)
            found = resolved(events(browse(other)))
            assert found["Fallback." + SERVICE]["addresses"] == [SRV_ADDR]
        finally:
            adv.stop()
