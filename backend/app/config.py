"""Settings read from the environment."""

from __future__ import annotations

import os
from collections.abc import Mapping
from dataclasses import dataclass
from pathlib import Path

PACKAGE_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_STATIC_DIR = PACKAGE_ROOT / "static"


@dataclass(frozen=True)
class Settings:
    data_dir: Path
    static_dir: Path = DEFAULT_STATIC_DIR


def default_data_dir(environ: Mapping[str, str]) -> Path:
    xdg = environ.get("XDG_DATA_HOME", "")
    base = Path(xdg) if os.path.isabs(xdg) else Path.home() / ".local" / "share"
    return base / "zelvar"


def data_dir_from_env(
    environ: Mapping[str, str] | None = None, cwd: Path | None = None
) -> Path:
    """ZV_DATA_DIR as an absolute path; a relative value counts from the working directory."""
    environ = os.environ if environ is None else environ
    value = environ.get("ZV_DATA_DIR", "")
    if not value:
        return default_data_dir(environ)
    path = Path(value).expanduser()
    if not path.is_absolute():
        path = (cwd or Path.cwd()) / path
    return Path(os.path.normpath(path))


def load_settings(environ: Mapping[str, str] | None = None) -> Settings:
    return Settings(data_dir=data_dir_from_env(environ))


def ensure_private_dir(path: Path) -> None:
    """Creates `path` (and parents), accessible to the owner only; an existing one is kept."""
    if path.is_dir():
        return
    path.mkdir(mode=0o700, parents=True, exist_ok=True)
    # mkdir's mode is filtered through the umask; the data directory must end up exactly 0700.
    path.chmod(0o700)
