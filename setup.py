"""pip install --no-build-isolation . : the Python module yavu, built from a checkout with
setuptools and pybind11's setup helpers (Debian: python3-setuptools, python3-pybind11),
offline. The CMake build makes the same module; this is for a virtual environment.

The libraries' sources are the ones each folder's CMakeLists.txt lists, and the version
is the project's, both read from there."""
import pathlib
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ROOT = pathlib.Path(__file__).resolve().parent
CMAKE = (ROOT / "CMakeLists.txt").read_text()
VERSION = re.search(r"project\(yavu_tools VERSION ([0-9.]+)", CMAKE).group(1)
# The libraries the module links, each by the call that makes it in its folder.
LIBRARIES = {"translator": "translation", "inspect": "inspection", "zeqasm": "textform", "dumper": "dump",
             "support": "support"}


def sources(folder, target):
    text = (ROOT / folder / "CMakeLists.txt").read_text()
    call = re.search(r"(?:yavu_library|add_library)\(" + target + r"\s([^)]*)\)", text).group(1)
    return [f"{folder}/{s}" for s in re.findall(r"[\w/]+\.cpp", call)]


class BuildExt(build_ext):
    """Writes the generated headers (Version.hpp, and detail/ for the format headers the
    public headers include) into the build's own directory first."""

    def run(self):
        gen = pathlib.Path(self.build_temp) / "include"
        (gen / "detail").mkdir(parents=True, exist_ok=True)
        major, minor, patch = VERSION.split(".")
        template = (ROOT / "cmake/Version.hpp.in").read_text()
        for key, value in (("PROJECT_VERSION_MAJOR", major), ("PROJECT_VERSION_MINOR", minor),
                           ("PROJECT_VERSION_PATCH", patch), ("PROJECT_VERSION", VERSION)):
            template = template.replace(f"@{key}@", value)
        (gen / "Version.hpp").write_text(template)
        for h in (ROOT / "format").glob("*.hpp"):
            (gen / "detail" / h.name).write_text(h.read_text())
        for ext in self.extensions:
            ext.include_dirs.insert(0, str(gen))
        super().run()


ParallelCompile("YAVU_BUILD_JOBS").install()
extension = Pybind11Extension(
    "yavu._yavu",
    sources=["python/yavu.cpp"] + [s for folder, t in LIBRARIES.items() for s in sources(folder, t)],
    include_dirs=[str(ROOT / d) for d in ["format", *LIBRARIES]],
    define_macros=[("YAVU_VERSION", f'"{VERSION}"')],
    cxx_std=20,
)
setup(
    name="yavu",
    version=VERSION,
    description="The yavu tool chain in-process: translate, assemble, disassemble, inspect and check",
    long_description=(ROOT / "docs/python.md").read_text() if (ROOT / "docs/python.md").exists() else "",
    long_description_content_type="text/markdown",
    license="Apache-2.0",
    python_requires=">=3.9",
    packages=["yavu"],
    package_dir={"yavu": "python/yavu"},
    package_data={"yavu": ["py.typed", "__init__.pyi"]},
    ext_modules=[extension],
    cmdclass={"build_ext": BuildExt},
    zip_safe=False,
)
