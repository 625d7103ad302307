"""The package's build backend: makes the wheel with the standard library
alone, so that `pip install` works offline, with or without build isolation,
in a venv that sees none of the system's packages.

The package is built from the build tree's copy (`build/python`, made by
CMake), where the libraries it loads lie beside its modules; the wheel holds
them, so an installed binding finds the library it was installed with.
"""

import base64
import hashlib
import os
import sysconfig
import zipfile

NAME = "rastel"
VERSION = "1.0.0"
HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARIES = ("librastel.so.1", "librastel_host.so")

METADATA = f"""Metadata-Version: 2.1
Name: {NAME}
Version: {VERSION}
Summary: Bilevel TIFF pages as run lines: decode, clip, turn, scale, grey views, multi-page TIFF, batches on Dask
Requires-Python: >=3.9
Provides-Extra: numpy
Requires-Dist: numpy; extra == "numpy"
Provides-Extra: batch
Requires-Dist: distributed; extra == "batch"
"""


def _tag():
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"py3-none-{platform}"


def _files():
    package = os.path.join(HERE, NAME)
    missing = [name for name in LIBRARIES if not os.path.exists(os.path.join(package, name))]
    if missing:
        raise RuntimeError(
            "the package has no " + " or ".join(missing) + " beside its modules: build the "
            "project (cmake --build BUILD) and install BUILD/python, the build tree's copy")
    for name in sorted(os.listdir(package)):
        if name.endswith(".py") or name in LIBRARIES:
            yield os.path.join(package, name), f"{NAME}/{name}"


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{arcname},sha256={digest},{len(data)}"


def _dist_info():
    return f"{NAME}-{VERSION}.dist-info"


def _wheel_text():
    return f"Wheel-Version: 1.0\nGenerator: rastel build_backend\nRoot-Is-Purelib: false\nTag: {_tag()}\n"


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    folder = os.path.join(metadata_directory, _dist_info())
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "METADATA"), "w") as f:
        f.write(METADATA)
    with open(os.path.join(folder, "WHEEL"), "w") as f:
        f.write(_wheel_text())
    return _dist_info()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    name = f"{NAME}-{VERSION}-{_tag()}.whl"
    path = os.path.join(wheel_directory, name)
    records = []
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as wheel:
        def put(arcname, data, mode=0o644):
            info = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
            records.append(_record_line(arcname, data))

        for source, arcname in _files():
            with open(source, "rb") as f:
                put(arcname, f.read(), 0o755 if arcname.endswith(".so") or ".so." in arcname
                    else 0o644)
        put(f"{_dist_info()}/METADATA", METADATA.encode())
        put(f"{_dist_info()}/WHEEL", _wheel_text().encode())
        record = f"{_dist_info()}/RECORD"
        wheel.writestr(zipfile.ZipInfo(record, date_time=(2020, 1, 1, 0, 0, 0)),
                       "\n".join(records + [f"{record},,"]) + "\n")
    return name
