"""The real program in a private X session, driven through its accessibility tree.

A private Xvfb and D-Bus session bus per test; the program's window is read and operated the
way assistive technology does it (AT-SPI): find a control by role and name, press it, focus a
field and type into it with real key events.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def wait_for(predicate, timeout, interval=0.2, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Session:
    """Xvfb plus a session bus; the environment programs of this session need."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.display = ":" + f.readline().strip()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE,
            text=True,
        )
        self.bus_address = self.bus.stdout.readline().strip()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
        }
        # The accessibility registry is reached through the session bus.
        os.environ.update(self.env)

    def close(self):
        for process in (self.bus, self.xvfb):
            process.kill()
            process.wait()


class Ui:
    """The accessibility tree of one program."""

    def __init__(self, pid_of):
        import pyatspi  # needs the session bus in the environment

        self.atspi = pyatspi
        self.pid_of = pid_of  # a function: the program may be replaced by a restart

    def _app(self):
        desktop = self.atspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == self.pid_of():
                    return app
            except Exception:
                continue
        return None

    def _walk(self, node, depth=0):
        if node is None or depth > 60:
            return
        yield node
        try:
            count = node.childCount
        except Exception:
            return
        for i in range(count):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            yield from self._walk(child, depth + 1)

    def elements(self):
        app = self._app()
        return list(self._walk(app)) if app else []

    def find(self, role, name, timeout=30):
        def look():
            for element in self.elements():
                try:
                    if element.getRoleName() == role and element.name == name:
                        return element
                except Exception:
                    continue
            return None

        return wait_for(look, timeout, what=f"{role} {name!r}")

    def names(self):
        out = []
        for element in self.elements():
            try:
                out.append(element.name)
                if element.getRoleName() in ("static", "paragraph", "heading", "label"):
                    text = element.queryText()
                    out.append(text.getText(0, text.characterCount))
            except Exception:
                continue
        return [n for n in out if n]

    def has_text(self, needle):
        return any(needle in n for n in self.names())

    def wait_text(self, needle, timeout=30):
        return wait_for(lambda: self.has_text(needle), timeout, what=f"text {needle!r}")

    def press(self, role, name, timeout=30):
        element = self.find(role, name, timeout)
        element.queryAction().doAction(0)

    def type_into(self, role, name, text, env):
        element = self.find(role, name)
        element.queryComponent().grabFocus()
        time.sleep(0.2)
        subprocess.run(["xdotool", "type", "--delay", "20", text], env=env, check=True)


class Program:
    """A copy of the built program in its own directory, so an update may replace it."""

    def __init__(self, session, env):
        self.dir = Path(tempfile.mkdtemp(prefix="zv-e2e-"))
        self.exe = self.dir / "bin" / "zelvar-desktop"
        self.exe.parent.mkdir()
        shutil.copy2(os.environ["ZV_E2E_PROGRAM"], self.exe)
        self.stderr_path = self.dir / "stderr.log"
        self.env = {**session.env, "HOME": str(self.dir / "home"), **env}
        (self.dir / "home").mkdir()
        runtime = self.dir / "runtime"
        runtime.mkdir(mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = str(runtime)
        self.process = None

    def start(self):
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            [str(self.exe)], env=self.env, stdout=subprocess.DEVNULL, stderr=self.stderr,
            start_new_session=True,
        )

    def log(self):
        return self.stderr_path.read_text(errors="replace")

    def close(self):
        for pid in processes_running(self.exe) + ([self.process.pid] if self.process else []):
            try:
                os.killpg(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.process:
            self.process.wait()
        self.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def processes_running(exe):
    """Pids of live processes whose executable is `exe` (also after it was replaced)."""
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            target = os.readlink(entry / "exe")
            state = (entry / "stat").read_text().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z" and target.removesuffix(" (deleted)") == str(exe):
            pids.append(int(entry.name))
    return pids


def children_of(pid):
    out = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            if ppid == pid:
                out.append(int(entry.name))
    return out
