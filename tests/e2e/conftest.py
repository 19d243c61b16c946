import ctypes
import hashlib
import json
import os
import subprocess
import tempfile
import time
import urllib.request
from pathlib import Path

import pytest

from desktop import REPO, Program, Session, Ui, wait_for

PR_SET_CHILD_SUBREAPER = 36


@pytest.fixture(scope="session", autouse=True)
def subreaper():
    # A program restarted by an update is adopted by this process, not by init, so that it
    # can be found and ended with the test.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


@pytest.fixture(scope="session")
def session():
    # One display and bus for all tests: the accessibility client binds to the first bus.
    s = Session()
    yield s
    s.close()


class Registry:
    """The registry stand-in of the updater's tests."""

    BASE = "/api/packages/zelvar/generic/zelvar-desktop"

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="zv-e2e-registry-"))
        port_file = self.dir / "port"
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(REPO / "tests/update/registry_server.py"), "--port-file",
             str(port_file)]
        )
        wait_for(port_file.exists, 10, what="the registry stand-in")
        self.origin = f"http://127.0.0.1:{port_file.read_text().strip()}"
        self.url = self.origin + self.BASE

    def publish(self, build: Path, sha256: str, version="20991231-2359"):
        manifest = {"version": version, "filename": "zelvar-desktop", "sha256": sha256,
                    "notes": "Testversion"}
        routes = {
            self.BASE + "/latest/update.json": {"body": json.dumps(manifest)},
            self.BASE + "/latest/zelvar-desktop": {"file": str(build)},
        }
        request = urllib.request.Request(
            self.origin + "/_routes", data=json.dumps(routes).encode(), method="POST",
            headers={"Content-Type": "application/json"},
        )
        urllib.request.urlopen(request, timeout=5).close()

    def close(self):
        self.process.kill()
        self.process.wait()


@pytest.fixture
def registry():
    r = Registry()
    yield r
    r.close()


def new_build(directory: Path) -> tuple[Path, str]:
    """The program once more, with a marker appended: it runs the same, but is another file."""
    build = directory / "published-build"
    data = Path(os.environ["ZV_E2E_PROGRAM"]).read_bytes() + b"\0zelvar-e2e-new-build\0"
    build.write_bytes(data)
    return build, hashlib.sha256(data).hexdigest()


@pytest.fixture
def desktop(session, registry, tmp_path):
    """The program with the real service and web interface, logged in after a first setup."""
    programs = []

    def start(**env):
        program = Program(session, {
            "ZV_PYTHON": str(REPO / "backend/.venv/bin/python"),
            "ZV_BACKEND_DIR": str(REPO / "backend"),
            "ZV_UPDATE_URL": registry.url,
            "ZV_LOG": "info",
            **env,
        })
        program.env.setdefault("ZV_DATA_DIR", str(program.dir / "data"))
        program.env.setdefault("TMPDIR", str(program.dir / "tmp"))
        Path(program.env["TMPDIR"]).mkdir(parents=True, exist_ok=True)
        programs.append(program)
        program.start()
        ui = Ui(lambda: program.current_pid)
        program.current_pid = program.process.pid
        ui.type_into("password text", "PIN", "4711", session.env)
        ui.type_into("password text", "PIN wiederholen", "4711", session.env)
        ui.press("push button", "Einrichten")
        ui.find("push button", "Abmelden", timeout=30)
        return program, ui

    yield start
    for program in programs:
        program.close()
