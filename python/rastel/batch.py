"""Batches of the rastel tool's commands over many files on a Dask cluster.

    python3 -m rastel.batch convert SCANS/ -o OUT/ [--workers 4 | --scheduler tcp://host:8786]
    python3 -m rastel.batch info  SCANS/ -o REPORT/
    python3 -m rastel.batch blank --list files.txt -o REPORT/

Each input file is one task (a file of more than --pages-per-task pages is
split into page ranges, joined at the end by the tool's chaining writer);
every task runs the tool's own command in the worker's process, so each
output is what `rastel convert` makes of the same input.

OUT/manifest.jsonl gets one JSON line per finished file (input, output,
pages, status, error, and for info and blank what the command reports).  A
rerun skips the files the manifest lists as done.  Outputs appear only when
complete (the tool writes a temporary and renames it); the task of a worker
that dies is run again elsewhere.  A file that fails is listed with the
tool's message and the batch goes on.  The status is 1 when a file failed.
"""

import argparse
import json
import os
import sys
import time

MANIFEST = "manifest.jsonl"
SUFFIXES = (".tif", ".tiff")
PART_MARK = ".rastel-part-"


# -- what runs on the workers ---------------------------------------------

def _messages(err):
    """The tool's messages without its "rastel COMMAND: " prefix, one a line."""
    import rastel
    return "\n".join(rastel._unprefixed(err))


def _count_pages(path):
    import rastel
    try:
        with rastel.open(path) as doc:
            return len(doc), None
    except rastel.RastelError as error:
        return 0, str(error)
    except (OSError, ValueError) as error:
        return 0, f"{path}: {error}"


def _convert(path, output, first, last, extra):
    import rastel
    folder = os.path.dirname(output)
    if folder:
        os.makedirs(folder, exist_ok=True)
    status, _out, err = rastel.run_command("convert", path, "--pages", f"{first}-{last}",
                                           *extra, "-q", "-j", "1", "-o", output)
    return status, _messages(err)


def run_file(command, path, output, options, pages_per_task):
    """The task of one file: counts its pages, then runs the command on it
    whole, or says which page ranges to run when it is large."""
    started = time.monotonic()
    result = {"input": path, "output": output, "pages": 0, "status": "failed", "error": None}
    pages, error = _count_pages(path)
    result["pages"] = pages
    if error:
        result["error"] = error
        return result
    if command == "convert":
        # (PDF files are not joined: a file is one task, which the PDF
        # writer streams in bounded memory.)
        if pages > pages_per_task and not output.lower().endswith(".pdf"):
            result["status"] = "split"
            return result
        status, message = _convert(path, output, 1, pages, options.get("convert", []))
        result["status"] = "ok" if status == 0 else "failed"
        result["error"] = message or None if status else None
    else:
        import rastel
        argv = [command, "--json", "-j", "1"] + options.get(command, []) + [path]
        status, out, err = rastel.run_command(*argv)
        try:
            report = json.loads(out)
            files = report.get("files", [])
            result["result"] = files[0] if files else report
        except ValueError:
            result["result"] = None
        result["status"] = "ok" if status == 0 else "failed"
        result["error"] = _messages(err) or None if status else None
    result["seconds"] = round(time.monotonic() - started, 4)
    return result


def run_range(path, part, first, last, options):
    """Pages first..last of a large file into the part file `part`."""
    status, message = _convert(path, part, first, last, options.get("convert", []))
    return {"part": part, "first": first, "last": last, "status": "ok" if status == 0 else "failed",
            "error": message or None}


def join_parts(output, parts):
    """The part files of a large file, joined in order into `output` by the
    tool's chaining writer (written atomically).  The parts stay: the client
    removes them once it has the result, so that a join run again (its
    worker died before it could answer) finds them all and writes the same
    bytes."""
    import ctypes
    import rastel
    from rastel import _native as n
    chain = n.RhChainNew()
    try:
        for part in parts:
            error = n.P_CHAR()
            with rastel._lock:
                code = n.RhChainAddFile(chain, os.fsencode(part), ctypes.byref(error))
            if code:
                return {"status": "failed", "error": n.take_text(error)}
        error = n.P_CHAR()
        with rastel._lock:
            code = n.RhChainWrite(chain, os.fsencode(output), ctypes.byref(error))
        if code:
            return {"status": "failed", "error": n.take_text(error)}
    finally:
        n.RhChainFree(chain)
    return {"status": "ok", "error": None}


# -- the client -----------------------------------------------------------

def find_inputs(paths, listing=None, exclude=None):
    """The files named, those of the folders named (walked in name order,
    leaving out the folder `exclude`, where outputs go), and those of the
    list file (one path a line)."""
    found = []
    skip = os.path.abspath(exclude) if exclude else None
    names = list(paths)
    if listing:
        with open(listing, encoding="utf-8", errors="surrogateescape") as f:
            names += [line.rstrip("\n") for line in f if line.strip()]
    for name in names:
        if os.path.isdir(name):
            for folder, subfolders, files in os.walk(name):
                if skip and os.path.abspath(folder) == skip:
                    subfolders[:] = []
                    continue
                subfolders.sort()
                for file in sorted(files):
                    if file.lower().endswith(SUFFIXES) and PART_MARK not in file:
                        found.append(os.path.join(folder, file))
        else:
            found.append(name)
    return found


def output_name(path, roots, out_dir, suffix, base=None):
    """Where the output of `path` goes, under `out_dir`: its place below the
    folder of `roots` it was found in, else below `base` (the folder the
    other inputs have in common), else its name."""
    absolute = os.path.abspath(path)
    for root in roots:
        root = os.path.abspath(root)
        if os.path.isdir(root) and absolute.startswith(root.rstrip(os.sep) + os.sep):
            relative = os.path.relpath(absolute, root)
            break
    else:
        relative = os.path.relpath(absolute, base) if base else os.path.basename(absolute)
    stem = os.path.splitext(relative)[0]
    return os.path.join(out_dir, stem + suffix)


def read_manifest(path):
    """The last line of every input the manifest lists."""
    done = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue  # a line cut short by an interruption
                if isinstance(entry, dict) and "input" in entry:
                    done[entry["input"]] = entry
    except FileNotFoundError:
        pass
    return done


class Manifest:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")

    def add(self, entry):
        # Flushed a line at a time: a killed batch loses no finished file
        # (the system keeps what was written).  A line lost with the machine
        # only makes a rerun do that file again, as its output is atomic.
        self.file.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.file.flush()

    def close(self):
        self.file.flush()
        os.fsync(self.file.fileno())
        self.file.close()


class Progress:
    """A line on standard error when it is a terminal."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.stream = total, stream
        self.shown = stream.isatty()
        self.started = time.monotonic()
        self.files = self.pages = self.failed = 0

    def update(self, entry):
        self.files += 1
        self.pages += entry.get("pages", 0) if entry["status"] == "ok" else 0
        self.failed += entry["status"] != "ok"
        if self.shown:
            rate = self.pages / max(time.monotonic() - self.started, 1e-9)
            self.stream.write(f"\r{self.files}/{self.total} files, {self.pages} pages, "
                              f"{self.failed} failed, {rate:.0f} pages/s ")
            self.stream.flush()

    def end(self):
        if self.shown and self.files:
            self.stream.write("\n")


def _sweep_parts(output):
    """Removes what tasks for `output` may leave beside it: its part files,
    and the tool's own temporaries of it and of its parts (left by a worker
    killed while writing; the task ran again and wrote them anew)."""
    folder = os.path.dirname(output) or "."
    base = os.path.basename(output)
    marks = ("." + base + PART_MARK, "." + base + ".part-", ".." + base + PART_MARK)
    try:
        names = os.listdir(folder)
    except FileNotFoundError:
        return
    for name in names:
        if name.startswith(marks):
            try:
                os.unlink(os.path.join(folder, name))
            except FileNotFoundError:
                pass


def connect(workers, scheduler):
    """A client of the cluster at `scheduler`, or of a local cluster of
    `workers` processes of one thread each (the library runs one call at a
    time in a process)."""
    import logging
    from dask.distributed import Client, LocalCluster
    if scheduler:
        return Client(scheduler), None
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None,
                           silence_logs=logging.ERROR)
    return Client(cluster), cluster


def run_batch(command, inputs, out_dir, roots=(), workers=None, scheduler=None,
              pages_per_task=200, options=None, suffix=".tif", manifest_path=None,
              stream=sys.stderr, client=None):
    """Runs `command` over `inputs`; returns the summary (a dict)."""
    from dask.distributed import as_completed
    options = options or {}
    os.makedirs(out_dir, exist_ok=True)
    manifest_path = manifest_path or os.path.join(out_dir, MANIFEST)
    before = read_manifest(manifest_path)
    loose = [os.path.dirname(os.path.abspath(p)) for p in inputs
             if not any(os.path.isdir(r) and os.path.abspath(p).startswith(
                 os.path.abspath(r).rstrip(os.sep) + os.sep) for r in roots)]
    base = os.path.commonpath(loose) if loose else None
    todo, skipped, taken, clashes = [], 0, {}, []
    for path in inputs:
        output = (output_name(path, roots, out_dir, suffix, base) if command == "convert"
                  else None)
        if output is not None:
            if output in taken:
                # Two inputs, one output (a.tif and a.tiff): the second is
                # not written over the first.
                clashes.append({"input": path, "output": output, "pages": 0,
                                "status": "failed",
                                "error": f"{path}: not converted: {taken[output]} has the same "
                                         f"output, {output}"})
                continue
            taken[output] = path
        entry = before.get(path)
        if entry and entry.get("status") == "ok" and (output is None or os.path.exists(output)):
            skipped += 1
            continue
        todo.append((path, output))
    summary = {"files": len(inputs), "skipped": skipped, "done": 0, "failed": len(clashes),
               "pages": 0, "seconds": 0.0}
    started = time.monotonic()
    own_client, cluster = (None, None)
    if client is None and todo:
        own_client, cluster = connect(workers or len(os.sched_getaffinity(0)), scheduler)
        client = own_client
    manifest = Manifest(manifest_path)
    for entry in clashes:
        manifest.add(entry)
    progress = Progress(len(todo), stream)
    try:
        if todo:
            _run(client, as_completed, command, todo, options, pages_per_task, manifest,
                 progress, summary)
    finally:
        progress.end()
        manifest.close()
        if own_client is not None:
            own_client.close()
        if cluster is not None:
            cluster.close()
    summary["seconds"] = round(time.monotonic() - started, 3)
    return summary


def _run(client, as_completed, command, todo, options, pages_per_task, manifest, progress,
         summary):
    futures = {}
    for path, output in todo:
        future = client.submit(run_file, command, path, output, options, pages_per_task,
                               pure=False)
        futures[future] = ("file", path, output)
    # Results come with the futures, fetched in the background, and a
    # failed task's exception in place of its result.
    pending = as_completed(list(futures), with_results=True, raise_errors=False)
    splits = {}  # output -> [entry, range futures left, results]

    def finish(entry):
        entry = {k: entry.get(k) for k in ("input", "output", "pages", "status", "error")} | (
            {"result": entry["result"]} if "result" in entry else {})
        manifest.add(entry)
        progress.update(entry)
        if entry["status"] == "ok":
            summary["done"] += 1
            summary["pages"] += entry["pages"] or 0
        else:
            summary["failed"] += 1
        if entry.get("output"):
            _sweep_parts(entry["output"])

    for future, result in pending:
        what = futures.pop(future)
        if future.status != "finished":
            # A task that died with every worker it ran on (its exception
            # comes as the type, the exception and its traceback).
            error = result[1] if isinstance(result, tuple) and len(result) == 3 else result
            path = what[1]
            result = {"input": path, "output": what[2], "pages": 0, "status": "failed",
                      "error": f"{path}: the task failed: {type(error).__name__}: {error}"}
        if what[0] == "file":
            if result["status"] != "split":
                finish(result)
                continue
            output, pages = result["output"], result["pages"]
            folder = os.path.dirname(output) or "."
            os.makedirs(folder, exist_ok=True)
            ranges = [(f, min(f + pages_per_task - 1, pages))
                      for f in range(1, pages + 1, pages_per_task)]
            parts = [os.path.join(folder, f".{os.path.basename(output)}{PART_MARK}{f:06d}.tif")
                     for f, _ in ranges]
            splits[output] = [result, len(ranges), parts, []]
            for (first, last), part in zip(ranges, parts):
                range_future = client.submit(run_range, result["input"], part, first, last,
                                             options, pure=False)
                futures[range_future] = ("range", result["input"], output)
                pending.add(range_future)
        elif what[0] == "range":
            state = splits[what[2]]
            state[1] -= 1
            if result["status"] != "ok":
                state[3].append(result.get("error") or "a page range failed")
            if state[1] == 0:
                entry = state[0]
                if state[3]:
                    entry.update(status="failed", error="\n".join(state[3]))
                    del splits[what[2]]
                    finish(entry)
                    continue
                join = client.submit(join_parts, what[2], state[2], pure=False)
                futures[join] = ("join", what[1], what[2])
                pending.add(join)
        else:  # join
            entry = splits.pop(what[2])[0]
            entry.update(status=result["status"], error=result.get("error"))
            finish(entry)


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m rastel.batch",
        description="Run the rastel tool's info, blank or convert over many files on a Dask "
                    "cluster (a local one by default).  Writes OUT/manifest.jsonl; a rerun "
                    "skips what it lists as done.")
    parser.add_argument("command", choices=["info", "blank", "convert"])
    parser.add_argument("inputs", nargs="*", help="files and folders (walked for .tif/.tiff)")
    parser.add_argument("--list", metavar="FILE", help="a file naming one input a line")
    parser.add_argument("-o", "--output", metavar="DIR", required=True,
                        help="where outputs (convert) and the manifest go")
    parser.add_argument("--workers", type=int, default=None, metavar="N",
                        help="worker processes of the local cluster (default: the CPUs)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running Dask scheduler, e.g. tcp://host:8786")
    parser.add_argument("--pages-per-task", type=int, default=200, metavar="N",
                        help="files of more pages are split into ranges of N (default 200)")
    parser.add_argument("--format", choices=["tif", "pdf"], default="tif",
                        help="convert: the output files' format")
    parser.add_argument("--threshold", type=int, metavar="T",
                        help="blank and info: the blank test's threshold")
    parser.add_argument("--coding", choices=["t6", "t4"], help="convert: the TIFF coding")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.pages_per_task < 1:
        parser.error("--pages-per-task must be at least 1")
    inputs = find_inputs(args.inputs, args.list, exclude=args.output)
    if not inputs:
        parser.error("no input files")
    options = {"convert": [], "info": [], "blank": []}
    if args.threshold is not None:
        options["info"] += ["--threshold", str(args.threshold)]
        options["blank"] += ["--threshold", str(args.threshold)]
    if args.coding:
        options["convert"] += ["--coding", args.coding]
    summary = run_batch(args.command, inputs, args.output, roots=args.inputs,
                        workers=args.workers, scheduler=args.scheduler,
                        pages_per_task=args.pages_per_task, options=options,
                        suffix="." + args.format)
    rate = summary["pages"] / summary["seconds"] if summary["seconds"] else 0.0
    print(f"rastel batch {args.command}: {summary['files']} files: {summary['done']} done, "
          f"{summary['skipped']} done before, {summary['failed']} failed; "
          f"{summary['pages']} pages in {summary['seconds']:.1f} s ({rate:.1f} pages/s)",
          file=sys.stderr)
    return 1 if summary["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
