"""A package registry stand-in on loopback for the updater's tests.

Every answer is set up by the test beforehand: POST /_routes with a JSON object mapping a path
to {"status", "body" (text), "file" (its bytes) or "size" (that many pseudo-random bytes),
"headers", "chunked",
"stall" (seconds to wait after the head), "location"}. GET /_requests answers (and forgets)
what was asked so far: method, path and Authorization header of each request. With --tls CERT
KEY it speaks HTTPS.
"""

import argparse
import json
import os
import random
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

routes = {}
requests = []
lock = threading.Lock()


bodies = {}


def body_of(route):
    if "file" in route:
        with open(route["file"], "rb") as f:
            return f.read()
    if "size" in route:
        size = route["size"]
        if size not in bodies:  # made once: large bodies take a while
            bodies[size] = random.Random(size).randbytes(size)
        return bodies[size]
    return route.get("body", "").encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def _reply(self, status, body=b"", headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if "Content-Length" not in (headers or {}):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = json.loads(self.rfile.read(length) or b"{}")
        if self.path == "/_routes":
            with lock:
                routes.clear()
                routes.update(data)
                requests.clear()
            self._reply(204)
        else:
            self._reply(404)

    def do_GET(self):
        if self.path == "/_requests":
            with lock:
                answer = json.dumps(requests).encode()
                requests.clear()
            self._reply(200, answer, {"Content-Type": "application/json"})
            return
        with lock:
            requests.append(
                {
                    "method": self.command,
                    "path": self.path,
                    "authorization": self.headers.get("Authorization"),
                }
            )
            route = routes.get(self.path)
        if route is None:
            self._reply(404, b"not found")
            return
        body = body_of(route)
        status = route.get("status", 200)
        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if "location" in route:
            self.send_header("Location", route["location"])
        if route.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
        elif "Content-Length" not in route.get("headers", {}):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        if route.get("stall"):
            # Half the body, then silence past the client's limit.
            half = body[: len(body) // 2]
            if route.get("chunked") and half:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(half), half))
            else:
                self.wfile.write(half)
            self.wfile.flush()
            time.sleep(route["stall"])
            return
        if route.get("chunked"):
            for start in range(0, len(body), 7000):
                piece = body[start : start + 7000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    sys.exit(main())
