"""A PEP 517 build backend for `pip install .` that downloads nothing: the
wheel holds the package as CMake builds it (python/korva/__init__.py, the
extension korva._korva and the package's data/: the clear-sky data, the
water optics and the example's defaults) and the program korva, made with the
system's cmake, C++ compiler and Debian's pybind11 and Python headers.

The program goes in as a script (pip puts it in the environment's bin/) and
its data as <prefix>/share/korva/gcirrad.txt and water_optics.txt, where an
installed korva looks beside its own bin/ folder: the layout of `cmake
--install`, so the program runs as it is, with no Python in front of it.

The build goes to build-pip/ in the source tree (kept, so a second install
builds only what changed); KORVA_BUILD_DIR names another build folder, which
is reused as it is configured when it already is (build-test/ after `make
test`, say, when it was made for the same Python).
"""

import base64
import hashlib
import os
import re
import stat
import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
NAME = "korva"


def _version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(korva VERSION ([0-9.]+)", text).group(1)


def _tag():
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{python}-{platform}"


def _dist_info():
    return f"{NAME}-{_version()}.dist-info"


def _metadata():
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {_version()}\n"
            "Summary: What an underwater light sensor beside a coral reef wall reads, by "
            "backward Monte Carlo ray tracing\nRequires-Python: >=3.9\n")


def _wheel_text():
    return (f"Wheel-Version: 1.0\nGenerator: korva_build\nRoot-Is-Purelib: false\n"
            f"Tag: {_tag()}\n")


def _run(cmd):
    done = subprocess.run(cmd, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout)
        raise SystemExit(f"korva_build: {' '.join(map(str, cmd))} failed "
                         f"(exit {done.returncode}); its output is above")


def _build():
    """The package for this Python and the program, built (or brought up to
    date) by CMake: (the package's folder, the extension, the program)."""
    build = Path(os.environ.get("KORVA_BUILD_DIR", ROOT / "build-pip")).resolve()
    if not (build / "CMakeCache.txt").is_file():
        _run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
              "-DKORVA_BUILD_TESTS=OFF", "-DKORVA_MPI=OFF",
              f"-DPython_EXECUTABLE={sys.executable}"])
    _run(["cmake", "--build", build, "--target", "korva_python", "korva", "-j",
          str(os.cpu_count() or 1)])
    package = build / "python" / NAME
    extension = package / ("_korva" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not extension.is_file():
        raise SystemExit(f"korva_build: {build} holds no {extension.name}: it was configured for "
                         "another Python; remove it or name another KORVA_BUILD_DIR")
    return package, extension, build / NAME


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = Path(metadata_directory) / _dist_info()
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(_metadata())
    (info / "WHEEL").write_text(_wheel_text())
    return info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    package, extension, program = _build()
    data = f"{NAME}-{_version()}.data"
    gcirrad = (package / "data" / "gcirrad.txt").read_bytes()
    water = (package / "data" / "water_optics.txt").read_bytes()
    example = (package / "data" / "defaults_wall.txt").read_bytes()
    files = {f"{NAME}/__init__.py": (ROOT / "python" / NAME / "__init__.py").read_bytes(),
             f"{NAME}/{extension.name}": extension.read_bytes(),
             f"{NAME}/data/gcirrad.txt": gcirrad,
             f"{NAME}/data/water_optics.txt": water,
             f"{NAME}/data/defaults_wall.txt": example,
             f"{data}/scripts/{NAME}": program.read_bytes(),
             f"{data}/data/share/{NAME}/gcirrad.txt": gcirrad,
             f"{data}/data/share/{NAME}/water_optics.txt": water,
             f"{_dist_info()}/METADATA": _metadata().encode(),
             f"{_dist_info()}/WHEEL": _wheel_text().encode()}
    # pip makes a file executable when its zip entry says so.
    executable = {f"{data}/scripts/{NAME}", f"{NAME}/{extension.name}"}
    record = []
    for name, content in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=").decode()
        record.append(f"{name},sha256={digest},{len(content)}")
    record.append(f"{_dist_info()}/RECORD,,")
    files[f"{_dist_info()}/RECORD"] = ("\n".join(record) + "\n").encode()
    wheel = f"{NAME}-{_version()}-{_tag()}.whl"
    with zipfile.ZipFile(Path(wheel_directory) / wheel, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in files.items():
            entry = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            mode = 0o755 if name in executable else 0o644
            entry.external_attr = (stat.S_IFREG | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, content)
    return wheel
