"""Settings read from the environment."""

from __future__ import annotations

import os
import time
from collections.abc import Callable, Mapping
from dataclasses import dataclass, field
from pathlib import Path

PACKAGE_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_STATIC_DIR = PACKAGE_ROOT / "static"
DATABASE_NAME = "zelvar.sqlite3"

# Seconds the simulated bank waits for the approval in the banking app.
DEFAULT_DEMO_BANK_DELAY = 4.0
TRUE_WORDS = {"1", "true", "yes", "ja", "on"}


@dataclass(frozen=True)
class KdfParams:
    """Argon2id cost. The defaults follow RFC 9106's second recommendation (64 MiB)."""

    time_cost: int = 3
    memory_kib: int = 65536
    parallelism: int = 4


@dataclass(frozen=True)
class Settings:
    data_dir: Path
    static_dir: Path = DEFAULT_STATIC_DIR
    demo_bank: bool = False
    demo_bank_delay: float = DEFAULT_DEMO_BANK_DELAY
    kdf: KdfParams = field(default_factory=KdfParams)
    # The bank key is wiped when no request has come for this long.
    idle_timeout_seconds: float = 15 * 60
    resume_ttl_seconds: float = 60
    # Monotonic time for idle checks, wall-clock time for anything stored.
    clock: Callable[[], float] = time.monotonic
    wall_clock: Callable[[], float] = time.time

    @property
    def database_path(self) -> Path:
        return self.data_dir / DATABASE_NAME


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


def demo_bank_delay_from_env(environ: Mapping[str, str]) -> float:
    value = environ.get("ZV_DEMO_BANK_DELAY", "").strip()
    if not value:
        return DEFAULT_DEMO_BANK_DELAY
    try:
        seconds = float(value.replace(",", "."))
    except ValueError:
        seconds = -1.0
    if not 0 <= seconds <= 600:
        raise ValueError(
            f"ZV_DEMO_BANK_DELAY muss eine Sekundenzahl zwischen 0 und 600 sein, nicht {value!r}."
        )
    return seconds


def load_settings(environ: Mapping[str, str] | None = None) -> Settings:
    environ = os.environ if environ is None else environ
    return Settings(
        data_dir=data_dir_from_env(environ),
        demo_bank=environ.get("ZV_DEMO_BANK", "").strip().lower() in TRUE_WORDS,
        demo_bank_delay=demo_bank_delay_from_env(environ),
    )


def ensure_private_dir(path: Path) -> None:
    """Creates `path` (and parents), accessible to the owner only; an existing one is kept."""
    if path.is_dir():
        return
    path.mkdir(mode=0o700, parents=True, exist_ok=True)
    # mkdir's mode is filtered through the umask; the data directory must end up exactly 0700.
    path.chmod(0o700)
