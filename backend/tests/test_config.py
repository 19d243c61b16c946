from __future__ import annotations

import os
import stat
from pathlib import Path

import pytest

from app.config import (
    DEFAULT_DEMO_BANK_DELAY,
    KdfParams,
    Settings,
    data_dir_from_env,
    ensure_private_dir,
    load_settings,
)
from app.main import create_app
from helpers import FAST_KDF


def test_data_dir_absolute(tmp_path: Path) -> None:
    assert data_dir_from_env({"ZV_DATA_DIR": str(tmp_path / "d")}) == tmp_path / "d"


def test_data_dir_relative_counts_from_cwd(tmp_path: Path) -> None:
    env = {"ZV_DATA_DIR": "sub/../data"}
    assert data_dir_from_env(env, cwd=tmp_path) == tmp_path / "data"


def test_data_dir_relative_uses_working_directory(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.chdir(tmp_path)
    assert data_dir_from_env({"ZV_DATA_DIR": "data"}) == tmp_path / "data"


def test_data_dir_default_follows_xdg(tmp_path: Path) -> None:
    env = {"XDG_DATA_HOME": str(tmp_path), "ZV_DATA_DIR": ""}
    assert data_dir_from_env(env) == tmp_path / "zelvar"


def test_create_app_makes_private_data_dir(tmp_path: Path, static_dir: Path) -> None:
    data_dir = tmp_path / "a" / "b"
    create_app(Settings(data_dir=data_dir, static_dir=static_dir, kdf=FAST_KDF))
    assert data_dir.is_dir()
    assert stat.S_IMODE(data_dir.stat().st_mode) == 0o700


def test_existing_data_dir_is_left_alone(tmp_path: Path) -> None:
    data_dir = tmp_path / "data"
    data_dir.mkdir(mode=0o750)
    data_dir.chmod(0o750)
    ensure_private_dir(data_dir)
    assert stat.S_IMODE(data_dir.stat().st_mode) == 0o750


def test_creating_the_data_dir_ignores_the_umask(tmp_path: Path) -> None:
    old = os.umask(0o077 ^ 0o777)  # would give 0o000 without the explicit chmod
    try:
        ensure_private_dir(tmp_path / "data")
    finally:
        os.umask(old)
    assert stat.S_IMODE((tmp_path / "data").stat().st_mode) == 0o700


@pytest.mark.parametrize(
    ("environ", "demo", "delay"),
    [
        ({}, False, DEFAULT_DEMO_BANK_DELAY),
        ({"ZV_DEMO_BANK": "1"}, True, DEFAULT_DEMO_BANK_DELAY),
        ({"ZV_DEMO_BANK": "ja", "ZV_DEMO_BANK_DELAY": "0"}, True, 0.0),
        ({"ZV_DEMO_BANK": "0", "ZV_DEMO_BANK_DELAY": "1,5"}, False, 1.5),
        ({"ZV_DEMO_BANK_DELAY": " "}, False, DEFAULT_DEMO_BANK_DELAY),
    ],
)
def test_demo_bank_settings(environ: dict[str, str], demo: bool, delay: float) -> None:
    settings = load_settings({"ZV_DATA_DIR": "/tmp/zv", **environ})
    assert (settings.demo_bank, settings.demo_bank_delay) == (demo, delay)


@pytest.mark.parametrize("value", ["bald", "-1", "601", "nan"])
def test_bad_demo_bank_delay_stops_the_start(value: str) -> None:
    with pytest.raises(ValueError, match="ZV_DEMO_BANK_DELAY muss eine Sekundenzahl"):
        load_settings({"ZV_DATA_DIR": "/tmp/zv", "ZV_DEMO_BANK_DELAY": value})


def test_production_key_derivation_is_not_weakened() -> None:
    assert load_settings({"ZV_DATA_DIR": "/tmp/zv"}).kdf == KdfParams(3, 65536, 4)
