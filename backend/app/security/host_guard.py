"""Refuses requests that were not addressed to this service by one of its own names.

A web page can point a host name of its own at 127.0.0.1 (DNS rebinding) and so send
requests to this port that the browser treats as same-origin for that page. Such requests
carry the page's host name in Host; only the loopback names with the service's own port
are accepted. Changing requests that a browser marks with a foreign Origin are refused too.
"""

from __future__ import annotations

import json

from starlette.types import ASGIApp, Receive, Scope, Send

LOOPBACK_NAMES = ("127.0.0.1", "localhost", "[::1]")
SAFE_METHODS = {"GET", "HEAD", "OPTIONS"}

FOREIGN_HOST = (
    "Zugriff verweigert: Der Dienst antwortet nur unter 127.0.0.1, localhost oder [::1] "
    "mit seinem eigenen Port."
)
FOREIGN_ORIGIN = "Zugriff verweigert: Die Anfrage kommt von einer fremden Seite."


def allowed_hosts(port: int | None) -> set[str]:
    if port is None:
        return set()
    hosts = {f"{name}:{port}" for name in LOOPBACK_NAMES}
    if port == 80:
        # Browsers leave the default port out of Host.
        hosts.update(LOOPBACK_NAMES)
    return hosts


def allowed_origins(port: int | None) -> set[str]:
    return {f"http://{host}" for host in allowed_hosts(port)}


class HostGuard:
    def __init__(self, app: ASGIApp) -> None:
        self.app = app

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] not in ("http", "websocket"):
            await self.app(scope, receive, send)
            return
        server = scope.get("server")
        # The port the socket listens on, never what the client claims.
        port = server[1] if server and len(server) > 1 and server[1] else None
        headers = {k.decode("latin-1").lower(): v.decode("latin-1") for k, v in scope["headers"]}
        host = headers.get("host", "").strip().lower()
        if host not in allowed_hosts(port):
            await _refuse(scope, send, FOREIGN_HOST)
            return
        origin = headers.get("origin")
        method = scope.get("method", "GET")
        if origin is not None and method not in SAFE_METHODS:
            if origin.strip().lower() not in allowed_origins(port):
                await _refuse(scope, send, FOREIGN_ORIGIN)
                return
        await self.app(scope, receive, send)


async def _refuse(scope: Scope, send: Send, detail: str) -> None:
    if scope["type"] == "websocket":
        await send({"type": "websocket.close", "code": 1008})
        return
    body = json.dumps({"detail": detail}, ensure_ascii=False).encode("utf-8")
    await send(
        {
            "type": "http.response.start",
            "status": 403,
            "headers": [
                (b"content-type", b"application/json"),
                (b"content-length", str(len(body)).encode()),
            ],
        }
    )
    await send({"type": "http.response.body", "body": body})
