#!/usr/bin/env python3
"""pip install --no-build-isolation from a copy of the checkout, offline, into a virtual
environment made with --system-site-packages, then one call of each kind there.

    pip_install.py SOURCE WORK SAMPLE.ZEB
"""
import os
import pathlib
import shutil
import subprocess
import sys

source, work, sample = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
shutil.rmtree(work, ignore_errors=True)
# A copy, so that what setuptools writes beside the sources stays out of the checkout.
shutil.copytree(source, work / "src", ignore=shutil.ignore_patterns("build", ".git", "__pycache__", "*.egg-info"))
subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", work / "venv"], check=True)
python = work / "venv/bin/python"
env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_INDEX_URL", "PIP_FIND_LINKS")}
subprocess.run([python, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-index", "--no-cache-dir",
                work / "src"], check=True, env=env, cwd=work)
site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])"], check=True,
                      stdout=subprocess.PIPE, text=True, env=env).stdout.strip()
subprocess.run([python, source / "python/tests/smoke.py", site, sample], check=True, env=env, cwd=work)
shutil.rmtree(work)
