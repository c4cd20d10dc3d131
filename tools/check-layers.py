#!/usr/bin/env python3
"""Fails when an #include crosses a layer the wrong way.

Each folder of the program may include its own headers and those of the folders
listed for it below, nothing else. The engine and the layer beneath it
(platform/text, platform/dataset) never include Qt. Run from anywhere:
    python3 tools/check-layers.py
"""
import pathlib
import re
import sys

BASE = ["platform/text", "platform/dataset"]
ENGINE = ["engine/file", "engine/expr", "engine/index", "engine/dataset"]
# What the program sees of the engine: the table dataset, and the table file it hands out.
ENGINE_API = ["engine/dataset", "engine/file"]

# folder -> folders it may include (besides itself). Longest folder prefix wins.
# (The table file links the index layer, which opens its production index, without
# including it: engine/file/table_index.h declares what engine/index implements.)
ALLOWED = {
    "platform/text": [],
    "platform/dataset": ["platform/text"],
    "engine/file": BASE,
    "engine/expr": ["engine/file"] + BASE,
    "engine/index": ["engine/expr", "engine/file"] + BASE,
    "engine/dataset": ["engine/index", "engine/expr", "engine/file"] + BASE,
    "platform/ui": BASE,
    "platform/report": ["platform/ui"] + BASE,
    "platform/process": ["platform/text"],
    "app/data": ENGINE_API + BASE,
    "app/invoice/rules": BASE,
    "app/main": ["app/data", "platform/ui", "platform/report", "platform/process"] + ENGINE_API + BASE,
    "app/lists": ["app/main", "app/data", "platform/ui", "platform/report"] + ENGINE_API + BASE,
    "app/invoice": ["app/invoice/rules", "app/lists", "app/main", "app/data", "platform/ui",
                    "platform/report"] + ENGINE_API + BASE,
    "app/reports": ["app/main", "app/data", "platform/ui", "platform/report"] + ENGINE_API + BASE,
    # The composition root (app/kelvaran_main.cpp) wires everything.
    "app": ["app/main", "app/data", "app/lists", "app/invoice", "app/invoice/rules", "app/reports",
            "platform/ui", "platform/report", "platform/process"] + ENGINE_API + BASE,
}
# Folders that never see Qt.
NO_QT = ENGINE + BASE + ["app/invoice/rules"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(path):
    """The table's folder a repository path belongs to (longest prefix), or None."""
    best = None
    for folder in ALLOWED:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    faults = []
    for source in sorted(root.glob("**/*")):
        rel = source.relative_to(root).as_posix()
        if source.suffix not in (".h", ".cpp") or rel.startswith("build/"):
            continue
        own = layer_of(pathlib.PurePosixPath(rel).parent.as_posix())
        if own is None:
            continue  # tests, tools, bench, fuzz: not layers
        for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, target = match.groups()
            where = f"{rel}:{number}: {line.strip()}"
            if quote == "<":
                if own in NO_QT and re.match(r"Q[A-Za-z]*(/|$)", target):
                    faults.append(f"{where}: {own} never includes Qt")
                continue
            if "/" not in target:
                continue  # a header of the same folder or a generated ui_*.h
            other = layer_of(pathlib.PurePosixPath(target).parent.as_posix())
            if other is None:
                faults.append(f"{where}: {own} includes a folder outside the layers")
            elif other != own and other not in ALLOWED[own]:
                faults.append(f"{where}: {own} may not include {other}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) cross a layer the wrong way (table in tools/check-layers.py)")
        return 1
    print("layers: every include follows the table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
