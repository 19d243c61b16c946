"""Serves the web build: existing files as they are, index.html for every other path."""

from __future__ import annotations

from pathlib import Path, PurePosixPath

from fastapi import Request
from fastapi.responses import FileResponse, JSONResponse, Response
from starlette.concurrency import run_in_threadpool

# Fixed types instead of the mimetypes module, whose answers depend on the host's
# /etc/mime.types (some map .js to application/javascript or know no .webmanifest).
MEDIA_TYPES = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".mjs": "text/javascript",
    ".css": "text/css",
    ".json": "application/json",
    ".map": "application/json",
    ".webmanifest": "application/manifest+json",
    ".txt": "text/plain",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".gif": "image/gif",
    ".webp": "image/webp",
    ".ico": "image/x-icon",
    ".woff": "font/woff",
    ".woff2": "font/woff2",
    ".ttf": "font/ttf",
}
DEFAULT_MEDIA_TYPE = "application/octet-stream"

# Hashed file names never change content; everything else is revalidated on each load.
IMMUTABLE_PREFIX = "/_app/immutable/"
CACHE_IMMUTABLE = "public, max-age=31536000, immutable"
CACHE_REVALIDATE = "no-cache"

NOT_BUILT_DETAIL = (
    "Die Weboberfläche ist nicht gebaut (backend/static fehlt). "
    "Bitte zuerst scripts/build-web.sh ausführen."
)


def media_type_for(path: Path) -> str:
    return MEDIA_TYPES.get(path.suffix.lower(), DEFAULT_MEDIA_TYPE)


def resolve_static_file(root: Path, url_path: str) -> Path | None:
    """The regular file below `root` that `url_path` names, or None.

    `url_path` is the already percent-decoded request path. Any ".." segment is refused
    outright, and the resolved path (symlinks followed) must still lie inside `root`, so
    neither dot segments nor links can reach a file elsewhere.
    """
    parts = [part for part in PurePosixPath(url_path).parts if part not in ("/", ".")]
    if any(part == ".." or "\\" in part or "\x00" in part for part in parts):
        return None
    try:
        real_root = root.resolve(strict=True)
        candidate = real_root.joinpath(*parts).resolve(strict=True)
    except (OSError, RuntimeError, ValueError):
        return None
    if candidate != real_root and real_root not in candidate.parents:
        return None
    return candidate if candidate.is_file() else None


class SpaFiles:
    """The endpoint for every path outside /api."""

    def __init__(self, directory: Path) -> None:
        self.directory = directory

    async def serve(self, request: Request) -> Response:
        index = await run_in_threadpool(resolve_static_file, self.directory, "index.html")
        if index is None:
            return JSONResponse({"detail": NOT_BUILT_DETAIL}, status_code=503)

        path = request.scope["path"]
        found = await run_in_threadpool(resolve_static_file, self.directory, path)
        if found is None:
            found, cache = index, CACHE_REVALIDATE
        elif path.startswith(IMMUTABLE_PREFIX):
            cache = CACHE_IMMUTABLE
        else:
            cache = CACHE_REVALIDATE
        return FileResponse(
            found,
            media_type=media_type_for(found),
            headers={"Cache-Control": cache},
            method=request.method,
        )
