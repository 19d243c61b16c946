"""The login cookie: HttpOnly, SameSite=Strict, named after the service's port.

Cookies do not tell ports apart; with the port in the name, two services on the same
machine (an old one and a restarted one, or parallel test runs) never overwrite each
other's login.
"""

from __future__ import annotations

from fastapi import Request, Response

PREFIX = "zv_session"


def cookie_name(request: Request) -> str:
    server = request.scope.get("server")
    port = server[1] if server and len(server) > 1 else None
    return f"{PREFIX}_{port}" if port else PREFIX


def session_token(request: Request) -> str | None:
    return request.cookies.get(cookie_name(request))


def set_session_cookie(response: Response, request: Request, token: str) -> None:
    # No Secure flag: the service speaks plain HTTP on the loopback interface only.
    response.set_cookie(
        cookie_name(request), token, httponly=True, samesite="strict", path="/"
    )


def clear_session_cookie(response: Response, request: Request) -> None:
    response.delete_cookie(cookie_name(request), path="/", httponly=True, samesite="strict")
