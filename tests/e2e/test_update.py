"""An update in the real program: dialog, download, exchange of the executable, restart."""

import hashlib
import os
import time
from pathlib import Path

import pytest

from conftest import new_build
from desktop import children_of, processes_running, wait_for

VERSION_BUTTON = "20260428-0652 ↻"


def service_pids(pid):
    return [child for child in children_of(pid)
            if b"uvicorn" in Path(f"/proc/{child}/cmdline").read_bytes()]


def open_dialog_and_install(ui, stay_signed_in):
    ui.press("push button", VERSION_BUTTON)
    ui.wait_text("Update verfügbar")
    if stay_signed_in:
        box = next(e for e in ui.elements()
                   if e.getRoleName() == "check box" and e.name.startswith("Angemeldet bleiben"))
        box.queryAction().doAction(0)
    ui.press("push button", "Installieren")


@pytest.mark.parametrize("stay_signed_in", [True, False])
def test_update_replaces_the_executable_and_restarts(stay_signed_in, desktop, registry, tmp_path):
    build, sha256 = new_build(tmp_path)
    registry.publish(build, sha256)
    program, ui = desktop()
    old_pid = program.process.pid
    old_services = wait_for(lambda: service_pids(old_pid), 10, what="the service")

    open_dialog_and_install(ui, stay_signed_in)
    assert program.process.wait(timeout=60) == 0

    # The new build runs from the same path, with a service of its own; the login survives
    # only when the user asked for it.
    new_pid = wait_for(lambda: processes_running(program.exe), 30, what="the new program")[0]
    program.current_pid = new_pid
    if stay_signed_in:
        ui.find("push button", "Abmelden", timeout=40)
    else:
        ui.find("push button", "Anmelden", timeout=40)
    assert wait_for(lambda: service_pids(new_pid), 10, what="the new service")
    for pid in old_services:
        assert not Path(f"/proc/{pid}").exists(), "the old service is still there"

    assert hashlib.sha256(program.exe.read_bytes()).hexdigest() == sha256
    assert os.stat(program.exe).st_mode & 0o777 == 0o755
    assert not program.exe.with_name("zelvar-desktop.old").exists()
    assert not (Path(program.env["TMPDIR"]) / "zelvar-update/zelvar-desktop.new").exists()
    log = program.log()
    assert f"Tausche Binary: {program.exe}" in log
    assert "Update aktiv — Restart" in log
    assert "Beende Backend-Prozess" in log


@pytest.mark.parametrize("failure", ["mismatch", "other file system", "backup blocked"])
def test_failed_updates_end_in_the_error_phase_with_the_program_intact(
    failure, desktop, registry, tmp_path
):
    build, sha256 = new_build(tmp_path)
    env = {}
    expected = {
        "mismatch": "SHA256-Mismatch: erwartet " + "0" * 64 + ", berechnet " + sha256,
        "other file system": "Rename: Invalid cross-device link (os error 18)",
        "backup blocked": "Backup: Is a directory (os error 21)",
    }[failure]
    if failure == "mismatch":
        sha256 = "0" * 64
    if failure == "other file system":
        env["TMPDIR"] = str(Path("/dev/shm") / f"zv-e2e-{os.getpid()}-{time.monotonic_ns()}")
    registry.publish(build, sha256)
    program, ui = desktop(**env)
    original = program.exe.read_bytes()
    if failure == "backup blocked":
        (program.exe.parent / "zelvar-desktop.old" / "busy").mkdir(parents=True)

    open_dialog_and_install(ui, stay_signed_in=True)
    ui.wait_text(expected, timeout=60)
    assert ui.has_text("Fehler")
    assert program.process.poll() is None, "the program ended"
    assert program.exe.read_bytes() == original
    ui.press("push button", "Schließen")
    if "TMPDIR" in env:
        import shutil

        shutil.rmtree(env["TMPDIR"], ignore_errors=True)
