"""Stand-in for the local service in window tests and benchmarks.

The app starts its service as `<python> -m uvicorn app.main:app --host H --port N ...`; the
tests point the interpreter at a wrapper that runs this file with those arguments instead. It
answers the health check and serves a tiny page, using only the standard library, so tests need
no virtualenv and start fast.

The app hands its environment to the service, so tests steer this one through it:
  ZV_FAKE_LAUNCH  file to write {"argv", "cwd", "env", "pid"} to at start
  ZV_FAKE_MODE    "serve" (default); "sleep": run without ever listening
  ZV_FAKE_HEALTH  comma-separated statuses for successive health checks, the last one repeats
  ZV_FAKE_READY_AFTER  seconds after its start before health checks are answered at all (503)
  ZV_FAKE_PAGE    HTML file served for every path outside /api (default: a small dark page)
POST /report is recorded like every request and answered with 204.
"""

import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Dark with light text like the app's own pages, so first-paint detection (bench/first_paint.cpp)
# holds whether the app's start page or this one is painted first.
PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Zelvar</title></head>
<body style="background:#0f1419;color:#e7e9ea;font:16px sans-serif;margin:32px">
<h1>Zelvar</h1><p>Stand-in backend for tests: no accounts, no data.</p></body></html>
"""


def parse_args(argv):
    parser = argparse.ArgumentParser(add_help=False, allow_abbrev=False)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--record", default=None, help="append one line per request to this file")
    # Everything else (-m uvicorn app.main:app --no-access-log ...) is meant for the real service.
    args, _ = parser.parse_known_args(argv)
    return args


def make_handler(record_path):
    lock = threading.Lock()
    health = [int(s) for s in os.environ.get("ZV_FAKE_HEALTH", "200").split(",")]
    ready_at = time.monotonic() + float(os.environ.get("ZV_FAKE_READY_AFTER", "0"))
    page_path = os.environ.get("ZV_FAKE_PAGE")
    page = open(page_path, "rb").read() if page_path else PAGE

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def _record(self, body=b""):
            if not record_path:
                return
            line = json.dumps(
                {
                    "method": self.command,
                    "path": self.path,
                    "body": body.decode("utf-8", "replace"),
                    "time": time.time(),
                    "host": self.headers.get("Host", ""),
                }
            )
            with lock, open(record_path, "a", encoding="utf-8") as f:
                f.write(line + "\n")

        def _send(self, status, content_type, body):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def _json(self, status, obj):
            self._send(status, "application/json", json.dumps(obj).encode())

        def do_GET(self):
            self._record()
            path = self.path.split("?", 1)[0]
            if path == "/api/health" and time.monotonic() < ready_at:
                self._json(503, {"status": "starting"})
            elif path == "/api/health":
                with lock:
                    status = health.pop(0) if len(health) > 1 else health[0]
                self._json(status, {"status": "ok" if status == 200 else "starting"})
            elif not path.startswith("/api/"):
                self._send(200, "text/html; charset=utf-8", page)
            else:
                self._json(404, {"detail": "Not Found"})

        do_HEAD = do_GET

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            self._record(body)
            if self.path == "/report":
                self.send_response(204)
                self.end_headers()
            else:
                self._json(404, {"detail": "Not Found"})

        do_PUT = do_POST
        do_PATCH = do_POST
        do_DELETE = do_POST

        def log_message(self, format, *args):
            # Silent like the real service with --no-access-log: the app's stderr is asserted on.
            pass

    return Handler


def exit_when_orphaned():
    # If the app dies without stopping us, do not linger holding the port.
    parent = os.getppid()
    while True:
        time.sleep(0.2)
        if os.getppid() != parent:
            os._exit(0)


def record_launch(argv):
    path = os.environ.get("ZV_FAKE_LAUNCH")
    if path:
        launch = {"argv": argv, "cwd": os.getcwd(), "env": dict(os.environ), "pid": os.getpid()}
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(launch, f)
        os.replace(path + ".tmp", path)


def main(argv):
    record_launch(argv)
    args = parse_args(argv)
    if os.environ.get("ZV_FAKE_MODE") == "sleep":
        exit_when_orphaned()
    server = ThreadingHTTPServer((args.host, args.port), make_handler(args.record))
    server.daemon_threads = True
    threading.Thread(target=exit_when_orphaned, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
