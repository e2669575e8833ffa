"""The Windows executable's command line under Wine: exact bytes on standard
output (no "\r\n"), exit statuses, and the Windows folders it uses."""

import json


def test_check_text_is_byte_exact(fresh_config):
    r = fresh_config.run("--check")
    assert r.returncode == 0
    assert r.stdout == b"No permission checks needed on this OS (injection backend not implemented yet).\n"


def test_version_and_usage_error(fresh_config):
    r = fresh_config.run("--version")
    assert (r.returncode, r.stdout) == (0, b"kestrova-server 0.1.0\n")
    assert fresh_config.run("--port", "99999").returncode == 2


def test_devices_creates_config_in_roaming_and_log_in_local(fresh_config):
    wine = fresh_config
    r = wine.run("--devices")
    assert (r.returncode, r.stdout) == (0, b"No phone is paired with this computer.\n")
    config = wine.roaming / "Kestrova" / "config.json"
    data = json.loads(config.read_text(encoding="utf-8"))
    assert data["port"] == 1978 and data["trusted"] == []
    assert data["name"] and not data["name"].endswith(".local")
    assert (wine.local / "Kestrova" / "kestrova-server.log").is_file()


def test_forget_with_a_non_ascii_name_replaces_the_file(fresh_config):
    wine = fresh_config
    config = wine.roaming / "Kestrova" / "config.json"
    config.parent.mkdir(parents=True)
    name = "Küche ☕"
    config.write_text(json.dumps({
        "server_id": "s", "name": "Desk", "port": 1978,
        "trusted": [{"device_id": "d1", "name": name, "token_hash": "0" * 64, "added_unix": 1}]}), encoding="utf-8")
    # The argument reaches the program as UTF-8 and comes back out unchanged.
    r = wine.run("--forget", name)
    assert (r.returncode, r.stdout) == (0, f"Unpaired {name}.\n".encode())
    assert json.loads(config.read_text(encoding="utf-8"))["trusted"] == []
    # The rename replaced the existing file (a plain rename fails on Windows).
    assert not (config.parent / "config.json.tmp").exists()
