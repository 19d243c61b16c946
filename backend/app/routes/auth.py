"""/api/auth: PIN setup, login, logout, PIN change and the resume after a restart."""

from __future__ import annotations

from fastapi import APIRouter, Depends, Request
from fastapi.responses import Response
from pydantic import BaseModel, StrictStr

from app import responses
from app.auth.cookie import clear_session_cookie, set_session_cookie
from app.deps import require_login
from app.services import Services, services

router = APIRouter(prefix="/api/auth")


class PinBody(BaseModel):
    pin: StrictStr


class ChangePinBody(BaseModel):
    old_pin: StrictStr
    new_pin: StrictStr


class ResumeBody(BaseModel):
    token: StrictStr


@router.get("/status")
def status(svc: Services = Depends(services)) -> Response:
    return responses.json({"configured": svc.auth.configured()})


@router.post("/setup")
def setup(body: PinBody, svc: Services = Depends(services)) -> Response:
    svc.auth.setup(body.pin)
    return responses.json({"configured": True})


@router.post("/login")
def login(body: PinBody, request: Request, svc: Services = Depends(services)) -> Response:
    token = svc.auth.login(body.pin)
    response = responses.json({"authenticated": True})
    set_session_cookie(response, request, token)
    return response


@router.get("/me", dependencies=[Depends(require_login)])
def me(svc: Services = Depends(services)) -> Response:
    return responses.json(
        {"authenticated": True, "idle_timeout_seconds": int(svc.settings.idle_timeout_seconds)}
    )


@router.post("/logout", dependencies=[Depends(require_login)])
def logout(request: Request, svc: Services = Depends(services)) -> Response:
    svc.auth.logout()
    response = responses.no_content()
    clear_session_cookie(response, request)
    return response


@router.post("/change-pin", dependencies=[Depends(require_login)])
def change_pin(
    body: ChangePinBody, request: Request, svc: Services = Depends(services)
) -> Response:
    count = svc.auth.change_pin(body.old_pin, body.new_pin)
    # Everyone signs in again with the new PIN.
    response = responses.json({"reencrypted_banks": count})
    clear_session_cookie(response, request)
    return response


@router.post("/save-resume", dependencies=[Depends(require_login)])
def save_resume(svc: Services = Depends(services)) -> Response:
    token = svc.auth.save_resume()
    return responses.json(
        {"token": token, "expires_in": int(svc.settings.resume_ttl_seconds)}
    )


@router.post("/restore-resume")
def restore_resume(
    body: ResumeBody, request: Request, svc: Services = Depends(services)
) -> Response:
    token = svc.auth.restore_resume(body.token)
    response = responses.json({"authenticated": True})
    set_session_cookie(response, request, token)
    return response
