"""Shared fixtures for the end-to-end tests: the binary under test and a
private home for each process (configuration, log and XDG folders)."""

import os
import pathlib
import socket

import pytest


def pytest_addoption(parser):
    parser.addoption("--exe", required=True, help="path of the kestrova-server binary under test")


@pytest.fixture(scope="session")
def exe(request):
    path = pathlib.Path(request.config.getoption("--exe")).resolve()
    assert path.is_file(), f"no binary at {path}"
    return str(path)


@pytest.fixture
def home(tmp_path):
    """A private home: the process sees only temporary folders."""
    root = tmp_path / "home"
    (root / "config").mkdir(parents=True)
    (root / "state").mkdir(parents=True)
    return root


@pytest.fixture
def env(home):
    e = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "KESTROVA_", "DISPLAY", "WAYLAND"))}
    e.update(HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), XDG_STATE_HOME=str(home / "state"),
             NO_COLOR="1")
    return e


def free_port(family=socket.AF_INET, host="127.0.0.1"):
    """A port nobody listens on now (and whose successor is free too, for the
    pairing page that listens one above)."""
    for _ in range(50):
        with socket.socket(family, socket.SOCK_STREAM) as s:
            s.bind((host, 0))
            port = s.getsockname()[1]
        if port < 65535:
            with socket.socket(family, socket.SOCK_STREAM) as s2:
                try:
                    s2.bind((host, port + 1))
                    return port
                except OSError:
                    continue
    raise RuntimeError("no free port pair")
