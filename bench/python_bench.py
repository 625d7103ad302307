"""Benchmarks of the Python binding beside what a Python user would pick
instead, on the same files in the same run:

  pixels  decode + to_numpy, decode + to_grey(1, n) beside Pillow (libtiff's
          decoder, np.asarray, convert("L").reduce(n)), per page, at 200
          and 600 dpi, and each one's peak memory (in a process of its own)
  batch   pages per second of `python3 -m rastel.batch convert` with 1, 2,
          4 and 8 local workers beside `rastel convert -j N` (every page of
          every file into one file) and `xargs -P N rastel convert` (a file
          each) with the same counts, on the same files

    PYTHONPATH=build/native/python /usr/bin/python3 bench/python_bench.py [pixels|batch] ...

Run by scripts/bench-python.sh.  Calls alternate between the binding and
its peer, with other work between them (a pass over 64 MB), as a user's
program runs.
"""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
_churn = np.ones(64 << 20, dtype=np.uint8)


def other_work():
    _churn.sum()


def render(pdf, dpi, out, first=5, last=5):
    subprocess.run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=tiffg4",
                    f"-r{dpi}", f"-dFirstPage={first}", f"-dLastPage={last}",
                    f"-sOutputFile={out}", pdf], check=True)


def find_pdf():
    pages = os.environ.get("RASTEL_PAGES", os.path.join(ROOT, "build", "pages"))
    found = sorted(glob.glob(os.path.join(pages, "pdf", "*.pdf")))
    found = [p for p in found if "manual" in p] or found
    if not found:
        sys.exit("no PDF pages: run scripts/make-pages.sh DIR and set RASTEL_PAGES=DIR")
    return found[0]


# -- pixels -----------------------------------------------------------------

OURS = {
    "to_numpy": "import rastel\nf=lambda p: rastel.open(p)[0].to_numpy()",
    "to_grey 1/2": "import rastel\nf=lambda p: rastel.open(p)[0].to_grey(1, 2)",
    "to_grey 1/3": "import rastel\nf=lambda p: rastel.open(p)[0].to_grey(1, 3)",
    "to_grey 1/4": "import rastel\nf=lambda p: rastel.open(p)[0].to_grey(1, 4)",
}
# The same once the page is decoded (kept from the first call): the
# operation alone.
_KEEP_OURS = "import rastel\n_k = {}\ndef page(p):\n    if p not in _k: _k[p] = rastel.open(p)[0]\n    return _k[p]\n"
_KEEP_PIL = ("from PIL import Image\nimport numpy as np\n_k = {}\ndef image(p):\n"
             "    if p not in _k: _k[p] = Image.open(p); _k[p].load()\n    return _k[p]\n")
OURS_ALONE = {
    "to_numpy": _KEEP_OURS + "f=lambda p: page(p).to_numpy()",
    "to_grey 1/2": _KEEP_OURS + "f=lambda p: page(p).to_grey(1, 2)",
    "to_grey 1/3": _KEEP_OURS + "f=lambda p: page(p).to_grey(1, 3)",
    "to_grey 1/4": _KEEP_OURS + "f=lambda p: page(p).to_grey(1, 4)",
}
PILLOW_ALONE = {
    "to_numpy": _KEEP_PIL + "f=lambda p: np.asarray(image(p))",
    "to_grey 1/2": _KEEP_PIL + "f=lambda p: image(p).convert('L').reduce(2)",
    "to_grey 1/3": _KEEP_PIL + "f=lambda p: image(p).convert('L').reduce(3)",
    "to_grey 1/4": _KEEP_PIL + "f=lambda p: image(p).convert('L').reduce(4)",
}
PILLOW = {
    "to_numpy": "from PIL import Image\nimport numpy as np\n"
                "f=lambda p: np.asarray(Image.open(p))",
    "to_grey 1/2": "from PIL import Image\nf=lambda p: Image.open(p).convert('L').reduce(2)",
    "to_grey 1/3": "from PIL import Image\nf=lambda p: Image.open(p).convert('L').reduce(3)",
    "to_grey 1/4": "from PIL import Image\nf=lambda p: Image.open(p).convert('L').reduce(4)",
}

# VmHWM, the process's own peak (ru_maxrss would carry the parent's over).
PEAK = """
import sys
def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
{setup}
path = sys.argv[1]
before = hwm()
result = f(path)
print(max(hwm() - before, 0) / 1024.0)
"""


def peak_mib(setup, path):
    """The growth of peak memory of one call, in a fresh process (after its
    imports), in MiB."""
    # The imports and a first, small call are paid before the measurement.
    code = PEAK.format(setup=setup + "\nimport numpy\n")
    r = subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True,
                       check=True)
    return float(r.stdout)


def timed(setup, path):
    scope = {}
    exec(setup, scope)
    f = scope["f"]
    f(path)
    return f


def bench_pixels(args):
    pdf = find_pdf()
    work = tempfile.mkdtemp(prefix="rastel-bench-")
    try:
        print(f"pixels: page 5 of {os.path.basename(pdf)}, T.6, {args.repeat} calls each, "
              "alternating, other work between calls")
        print("(with the file's decoding; 'alone': the page decoded already)")
        print(f"{'operation':<18}{'dpi':>5}{'rastel ms':>11}{'Pillow ms':>11}{'ratio':>8}"
              f"{'rastel MiB':>12}{'Pillow MiB':>12}")
        for dpi in (200, 600):
            path = os.path.join(work, f"page-{dpi}.tif")
            render(pdf, dpi, path)
            for op in OURS:
                for alone in (False, True):
                    ours_setup = (OURS_ALONE if alone else OURS)[op]
                    peer_setup = (PILLOW_ALONE if alone else PILLOW)[op]
                    ours, peer = timed(ours_setup, path), timed(peer_setup, path)
                    t_ours, t_peer = [], []
                    for _ in range(args.repeat):
                        other_work()
                        t = time.perf_counter()
                        ours(path)
                        t_ours.append(time.perf_counter() - t)
                        other_work()
                        t = time.perf_counter()
                        peer(path)
                        t_peer.append(time.perf_counter() - t)
                    a, b = statistics.median(t_ours) * 1e3, statistics.median(t_peer) * 1e3
                    name = op + (" alone" if alone else "")
                    memory = ("" if alone else f"{peak_mib(OURS[op], path):>12.1f}"
                              f"{peak_mib(PILLOW[op], path):>12.1f}")
                    print(f"{name:<18}{dpi:>5}{a:>11.2f}{b:>11.2f}{b / a:>7.2f}x{memory}")
    finally:
        shutil.rmtree(work)


# -- batch --------------------------------------------------------------------

def page_count(pdf):
    r = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True)
    return int(next(l.split()[1] for l in r.stdout.splitlines() if l.startswith("Pages:")))


def bench_batch(args):
    from dask.distributed import Client, LocalCluster
    from rastel import batch
    pdf = find_pdf()
    tool = args.tool
    work = tempfile.mkdtemp(prefix="rastel-bench-")
    try:
        inputs = os.path.join(work, "in")
        os.makedirs(inputs)
        count = page_count(pdf)
        for k in range(args.files):
            first = 1 + (k * args.pages) % max(count - args.pages, 1)
            render(pdf, 200, os.path.join(inputs, f"f{k:03d}.tif"), first, first + args.pages - 1)
        files = sorted(glob.glob(os.path.join(inputs, "*.tif")))
        pages = args.files * args.pages
        print(f"batch: {args.files} files of {args.pages} pages at 200 dpi "
              f"({os.path.basename(pdf)}), converted to T.6; pages per second, best of "
              f"{args.repeat}; 'batch' starts its local cluster, 'running' is a cluster "
              "already up")
        print(f"{'workers':>8}{'batch':>9}{'running':>9}{'convert -j':>12}{'xargs -P':>10}"
              f"{'running/-j':>12}{'running/xargs':>14}")
        for n in args.workers:
            def batch_run():
                out = os.path.join(work, "out")
                shutil.rmtree(out, ignore_errors=True)
                r = subprocess.run([sys.executable, "-m", "rastel.batch", "convert", inputs,
                                    "-o", out, "--workers", str(n)], capture_output=True,
                                   text=True)
                assert r.returncode == 0, r.stderr

            cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None)
            client = Client(cluster)

            def running_run():
                out = os.path.join(work, "out")
                shutil.rmtree(out, ignore_errors=True)
                summary = batch.run_batch("convert", files, out, roots=[inputs], client=client,
                                          stream=open(os.devnull, "w"))
                assert summary["done"] == len(files), summary

            def convert_run():
                r = subprocess.run([tool, "convert", *files, "-q", "-j", str(n), "-o",
                                    os.path.join(work, "joined.tif")], capture_output=True)
                assert r.returncode == 0, r.stderr

            def xargs_run():
                out = os.path.join(work, "xargs")
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                script = (f'exec "{tool}" convert "$1" --pages 1- -q -j 1 '
                          f'-o "{out}/$(basename "$1")"')
                r = subprocess.run(["xargs", "-P", str(n), "-n", "1", "sh", "-c", script, "sh"],
                                   input="\n".join(files), capture_output=True, text=True)
                assert r.returncode == 0, r.stderr

            best = []
            try:
                for run in (batch_run, running_run, convert_run, xargs_run):
                    times = []
                    for _ in range(args.repeat):
                        t = time.perf_counter()
                        run()
                        times.append(time.perf_counter() - t)
                    best.append(pages / min(times))
            finally:
                client.close()
                cluster.close()
            print(f"{n:>8}{best[0]:>9.0f}{best[1]:>9.0f}{best[2]:>12.0f}{best[3]:>10.0f}"
                  f"{best[1] / best[2]:>12.2f}{best[1] / best[3]:>14.2f}")
    finally:
        shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", nargs="*", default=["pixels", "batch"])
    parser.add_argument("--repeat", type=int, default=None)
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--pages", type=int, default=5)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "native", "tools",
                                                       "rastel"))
    args = parser.parse_args()
    for what in args.what:
        if what in ("pixels", "batch"):
            run = argparse.Namespace(**vars(args))
            run.repeat = args.repeat or (15 if what == "pixels" else 2)
            (bench_pixels if what == "pixels" else bench_batch)(run)
        else:
            sys.exit(f"unknown benchmark {what!r} (pixels or batch)")


if __name__ == "__main__":
    main()
