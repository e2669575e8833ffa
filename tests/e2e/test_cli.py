"""The command line as a user meets it: exact texts, exit statuses and the
effect on the configuration file, run as a real process."""

import json
import socket
import subprocess

import pytest

from conftest import free_port

NOBODY = "No phone is paired with this computer.\n"


def run(exe, env, *args, timeout=20):
    return subprocess.run([exe, *args], env=env, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)


def config_path(home):
    return home / "config" / "Kestrova" / "config.json"


def write_config(home, trusted=(), name="Desk", port=1978):
    path = config_path(home)
    path.parent.mkdir(parents=True, exist_ok=True)
    devices = [{"device_id": i, "name": n, "token_hash": "0" * 64, "added_unix": 5} for i, n in trusted]
    path.write_text(json.dumps({"server_id": "sid", "name": name, "port": port, "trusted": devices}))
    return path


def test_version_help_and_usage_errors(exe, env):
    version = run(exe, env, "--version")
    assert (version.returncode, version.stdout) == (0, b"kestrova-server 0.1.0\n")
    helptext = run(exe, env, "--help")
    assert helptext.returncode == 0
    assert b"Desktop companion for the Kestrova iOS app" in helptext.stdout
    assert b"Unpair one phone, by the name shown in --devices or its id." in helptext.stdout
    for bad in (["--bogus"], ["--port", "70000"], ["--port"], ["--port", "x"]):
        r = run(exe, env, *bad)
        assert r.returncode == 2, bad
        assert r.stdout == b"" and r.stderr, bad


def test_check_wins_over_later_jobs_even_with_a_broken_config(exe, env, home):
    config_path(home).parent.mkdir(parents=True)
    config_path(home).write_text("{ not json")
    r = run(exe, env, "--check", "--devices")
    assert r.returncode == 0
    assert r.stdout == b"No permission checks needed on this OS (injection backend not implemented yet).\n"


def test_broken_config_fails_every_job_that_needs_it(exe, env, home):
    path = config_path(home)
    path.parent.mkdir(parents=True)
    path.write_text('{"server_id":"a","name":"b"}')
    r = run(exe, env, "--devices")
    assert r.returncode == 1
    err = r.stderr.decode()
    assert err.startswith(f"Error: parsing {path}\n\nCaused by:\n    ")
    assert "port" in err and err.endswith("\n")


def test_first_run_creates_the_config_and_lists_nobody(exe, env, home):
    r = run(exe, env, "--devices")
    assert (r.returncode, r.stdout) == (0, NOBODY.encode())
    text = config_path(home).read_text()
    assert not text.endswith("\n")
    data = json.loads(text)
    assert data["port"] == 1978 and data["trusted"] == [] and len(data["server_id"]) == 36
    assert (home / "state" / "Kestrova" / "kestrova-server.log").exists()


def test_device_list_layout_and_name_not_stored_by_listing(exe, env, home):
    write_config(home, [("id-1", "Ann's phone"), ("id-2", "Bo")])
    r = run(exe, env, "--name", "Other", "--devices")
    assert r.returncode == 0
    assert r.stdout.decode() == (
        "Paired with Desk:\n"
        "  Ann's phone   (id-1)\n"
        "  Bo   (id-2)\n"
        "\n"
        'Unpair one with:  kestrova-server --forget "<name>"\n')
    assert json.loads(config_path(home).read_text())["name"] == "Desk"


@pytest.mark.parametrize("key, removed_id, text", [
    ("Bo", "id-2", "Unpaired Bo.\n"),
    ("id-1", "id-1", "Unpaired Ann.\n"),
    # A text that is one phone's name and another's id removes the one with that id.
    ("id-2b", "id-2b", "Unpaired Bo.\n"),
    ("nobody", None, "No phone called nobody is paired. Try --devices.\n"),
])
def test_forget_without_a_running_server(exe, env, home, key, removed_id, text):
    write_config(home, [("id-1", "Ann"), ("id-2", "Bo"), ("id-2b", "Bo"), ("Cy", "id-2b")])
    port = free_port()
    data = json.loads(config_path(home).read_text())
    data["port"] = port
    config_path(home).write_text(json.dumps(data))
    r = run(exe, env, "--forget", key)
    assert (r.returncode, r.stdout.decode()) == (0, text)
    ids = [d["device_id"] for d in json.loads(config_path(home).read_text())["trusted"]]
    before = ["id-1", "id-2", "id-2b", "Cy"]
    assert ids == [i for i in before if i != removed_id]


def test_already_running_when_the_port_is_held(exe, env, home):
    holder = socket.socket()
    holder.bind(("0.0.0.0", 0))
    holder.listen()
    port = holder.getsockname()[1]
    write_config(home, [("id-1", "Ann")])
    try:
        # The single-instance probe comes before --reset-trusted, so nothing is cleared.
        r = run(exe, env, "--port", str(port), "--reset-trusted")
    finally:
        holder.close()
    assert r.stdout.decode().startswith("Kestrova is already running, opening the pairing page.\n")
    assert json.loads(config_path(home).read_text())["trusted"] != []


def test_qr_svg_needs_no_config_and_ends_in_one_newline(exe, env, home):
    config_path(home).parent.mkdir(parents=True)
    config_path(home).write_text("broken")
    r = run(exe, env, "--qr-svg", "palavine://pair?v=1")
    assert r.returncode == 0
    assert r.stdout.startswith(b"<svg ") and r.stdout.endswith(b"</svg>\n")
    too_long = run(exe, env, "--qr-svg", "x" * 5000)
    assert (too_long.returncode, too_long.stdout) == (0, b"<p>could not build the code</p>\n")
