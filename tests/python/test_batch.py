"""Batches on a local Dask cluster of worker processes (on 127.0.0.1):
outputs byte for byte those of `rastel convert`, a worker killed in the
middle, a batch killed and run again, a damaged file among good ones, info
and blank reports as the tool's."""

import io
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

from conftest import run, tool

distributed = pytest.importorskip("distributed")
from rastel import batch  # noqa: E402

CODINGS = ["g4", "g3", "g3:2d", "packbits", "none"]
FOLDERS = ["a", "b/c", "d"]


@pytest.fixture(scope="module")
def archive(material, tmp_path_factory):
    """A folder tree of 32 multi-page files in every coding, a large one
    (split into page ranges) and a damaged one; the tool's output for each."""
    root = tmp_path_factory.mktemp("archive")
    inputs = root / "in"
    for folder in FOLDERS:
        (inputs / folder).mkdir(parents=True)
    for i in range(30):
        pages = ",".join(str((i + k) % 12) for k in range(i % 4 + 1))
        target = inputs / FOLDERS[i % 3] / f"file{i:02d}.tif"
        run("tiffcp", "-c", CODINGS[i % 5], f"{material['all']},{pages}", target)
    shutil.copy(material["all"], inputs / "a" / "large.tif")
    shutil.copy(material["damaged"], inputs / "d" / "damaged.tif")
    files = batch.find_inputs([str(inputs)])
    refs, counts = root / "ref", {}
    for path in files:
        _, out, _ = tool("info", "--json", "--no-blank", path)
        counts[path] = json.loads(out)["files"][0]["pageCount"]
        ref = batch.output_name(path, [str(inputs)], str(refs), ".tif")
        os.makedirs(os.path.dirname(ref), exist_ok=True)
        status, _, err = tool("convert", path, "--pages", f"1-{counts[path]}", "-q", "-o", ref)
        if path.endswith("damaged.tif"):
            assert status == 1
            damaged_error = "\n".join(line.split(": ", 1)[1] for line in err.splitlines())
        else:
            assert status == 0, err
    return {"in": str(inputs), "files": files, "refs": str(refs), "pages": counts,
            "damaged": str(inputs / "d" / "damaged.tif"), "damaged_error": damaged_error}


@pytest.fixture(scope="module")
def cluster():
    from dask.distributed import Client, LocalCluster
    local = LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                         dashboard_address=None)
    client = Client(local)
    yield local, client
    client.close()
    local.close()


def manifest_of(out):
    return batch.read_manifest(os.path.join(out, batch.MANIFEST))


def check_outputs(archive, out):
    """Every output as the tool makes it; nothing else in the folder."""
    expected = {batch.MANIFEST}
    for path in archive["files"]:
        if path == archive["damaged"]:
            continue
        output = batch.output_name(path, [archive["in"]], out, ".tif")
        ref = batch.output_name(path, [archive["in"]], archive["refs"], ".tif")
        with open(output, "rb") as a, open(ref, "rb") as b:
            assert a.read() == b.read(), output
        expected.add(os.path.relpath(output, out))
    present = {os.path.relpath(os.path.join(folder, name), out)
               for folder, _, names in os.walk(out) for name in names}
    assert present == expected


def check_manifest(archive, out):
    entries = manifest_of(out)
    assert set(entries) == set(archive["files"])
    for path, entry in entries.items():
        if path == archive["damaged"]:
            # The tool's messages: the page's, then the output's (named as given).
            assert entry["status"] == "failed"
            assert entry["error"].splitlines()[0] == archive["damaged_error"].splitlines()[0]
        else:
            assert entry["status"] == "ok" and entry["error"] is None
            assert entry["pages"] == archive["pages"][path]


def test_a_worker_killed_in_the_middle_loses_nothing(archive, cluster, tmp_path):
    _, client = cluster
    pids = client.run(os.getpid)
    out = str(tmp_path / "out")
    summary = {}

    def work():
        summary.update(batch.run_batch("convert", archive["files"], out, roots=[archive["in"]],
                                       pages_per_task=4, client=client, stream=io.StringIO()))

    worker = threading.Thread(target=work)
    worker.start()
    killed = None
    deadline = time.monotonic() + 60
    while worker.is_alive() and killed is None and time.monotonic() < deadline:
        # The first worker seen at work: its task and every file after it
        # are still to do.
        busy = [address for address, keys in client.processing().items()
                if keys and address in pids]
        if busy:
            killed = pids[busy[0]]
            os.kill(killed, signal.SIGKILL)
        time.sleep(0.002)
    worker.join(120)
    assert killed is not None, "the batch ended before a worker could be killed"
    with pytest.raises(ProcessLookupError):
        os.kill(killed, 0)
    failed = [e for e in manifest_of(out).values() if e["status"] != "ok"]
    assert summary["failed"] == 1 and summary["done"] == len(archive["files"]) - 1, failed
    check_manifest(archive, out)
    check_outputs(archive, out)


def test_a_rerun_after_an_interruption_does_only_the_rest(archive, tmp_path):
    out = str(tmp_path / "out")
    command = [sys.executable, "-m", "rastel.batch", "convert", archive["in"], "-o", out,
               "--workers", "2", "--pages-per-task", "4"]
    first = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    deadline = time.monotonic() + 60
    def done_ok():
        return sum(e["status"] == "ok" for e in manifest_of(out).values())

    # Three files done (the damaged one may be listed among the first).
    while first.poll() is None and done_ok() < 3 and time.monotonic() < deadline:
        time.sleep(0.002)
    os.killpg(first.pid, signal.SIGKILL)  # the batch and its workers, at once
    first.wait()
    before = {p: e for p, e in manifest_of(out).items() if e["status"] == "ok"}
    assert 3 <= len(before) < len(archive["files"]) - 1
    stamps = {}
    for path, entry in before.items():
        info = os.stat(entry["output"])
        stamps[path] = (info.st_ino, info.st_mtime_ns)
    r = subprocess.run(command, capture_output=True, text=True)
    assert r.returncode == 1  # the damaged file
    left = len(archive["files"]) - len(before)
    assert (f"{len(archive['files'])} files: {left - 1} done, {len(before)} done before, "
            "1 failed") in r.stderr
    for path, entry in before.items():
        info = os.stat(entry["output"])
        assert (info.st_ino, info.st_mtime_ns) == stamps[path]
    check_manifest(archive, out)
    check_outputs(archive, out)
    again = subprocess.run(command, capture_output=True, text=True)  # only the damaged one
    assert f"{len(archive['files']) - 1} done before, 1 failed" in again.stderr


def test_info_and_blank_report_what_the_tool_reports(archive, cluster, tmp_path):
    local, _ = cluster
    files = archive["files"][:4] + [archive["damaged"]]
    for command in ("info", "blank"):
        out = str(tmp_path / command)
        summary = batch.run_batch(command, files, out, scheduler=local.scheduler_address,
                                  stream=io.StringIO())
        assert summary["failed"] == 1 and summary["done"] == 4
        entries = manifest_of(out)
        for path in files:
            _, report, _ = tool(command, "--json", path)
            assert entries[path]["result"] == json.loads(report)["files"][0]
        assert not [n for n in os.listdir(out) if n != batch.MANIFEST]
    out = str(tmp_path / "pdf")
    summary = batch.run_batch("convert", files, out, roots=[archive["in"]], suffix=".pdf",
                              scheduler=local.scheduler_address, stream=io.StringIO())
    assert summary["failed"] == 1 and summary["done"] == 4
    for path in files[:4]:
        pdf = batch.output_name(path, [archive["in"]], out, ".pdf")
        run("qpdf", "--check", pdf)
        listing = run("pdfimages", "-list", pdf).stdout.decode().splitlines()[2:]
        assert len(listing) == archive["pages"][path]
