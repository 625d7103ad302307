"""The README's install line, offline, in a fresh venv that sees none of
the system's packages; then the binding imports and reads a page with no
environment variable.  Also into a prefix and as a wheel."""

import os
import re
import subprocess
import sys

import pytest

import rastel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The build tree's copy of the package, which the tests import.
PACKAGE = os.path.dirname(os.path.dirname(os.path.abspath(rastel.__file__)))

READ_A_PAGE = ("import rastel, sys; doc = rastel.open(sys.argv[1]); page = doc[0]; "
               "print(len(doc), page.width, page.height, rastel.__file__)")


def readme_line():
    text = open(os.path.join(ROOT, "python", "README.md")).read()
    lines = [l.strip() for l in text.splitlines() if re.match(r"\s+python3 -m pip install", l)]
    assert lines, "python/README.md gives no install line"
    return lines[0]


def clean_env():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("RASTEL", "PYTHON", "PIP_", "VIRTUAL_ENV"))}
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    return env


def read_page(python, material, extra_path=None):
    code = READ_A_PAGE if not extra_path else (
        f"import sys; sys.path.insert(0, {extra_path!r}); " + READ_A_PAGE)
    r = subprocess.run([python, "-c", code, str(material["all"])], capture_output=True,
                       text=True, env=clean_env(), cwd="/")
    assert r.returncode == 0, r.stderr
    return r.stdout.split()


def test_readme_line_in_a_fresh_venv(material, tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", venv], check=True, env=clean_env())
    python = str(venv / "bin" / "python3")
    line = readme_line().replace("build/python", PACKAGE)
    words = line.split()
    assert words[:4] == ["python3", "-m", "pip", "install"] and "--no-index" in words
    r = subprocess.run([python] + words[1:], capture_output=True, text=True, env=clean_env(),
                       cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    pages, width, height, module = read_page(python, material)
    assert (pages, width, height) == ("12", "826", "1169")
    assert module.startswith(str(venv))


def test_prefix_and_wheel(material, tmp_path):
    env = clean_env()
    prefix = tmp_path / "prefix"
    r = subprocess.run([sys.executable, "-m", "pip", "install", "--no-index", "--prefix",
                        prefix, PACKAGE], capture_output=True, text=True, env=env, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    found = [root for root, dirs, files in os.walk(prefix) if "librastel.so.1" in files]
    assert len(found) == 1
    site = os.path.dirname(found[0])
    assert read_page(sys.executable, material, site)[0] == "12"
    r = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-index", "-w", tmp_path / "w",
                        PACKAGE], capture_output=True, text=True, env=env, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    wheels = os.listdir(tmp_path / "w")
    assert len(wheels) == 1 and wheels[0].startswith("rastel-1.0.0-py3-none-linux")


def test_source_tree_without_libraries_says_what_to_do(tmp_path):
    r = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-index", "-w", tmp_path,
                        os.path.join(ROOT, "python")], capture_output=True, text=True,
                       env=clean_env(), cwd=tmp_path)
    assert r.returncode != 0 and "build/python" in (r.stdout + r.stderr).replace("BUILD", "build")
