#!/usr/bin/env python3
"""Fails when an #include crosses a layer the wrong way.

Each folder of the program may include its own headers and those of the folders
listed for it below, nothing else. A form's generated ui_*.h is its library's own: a
source may include it only from the folder that holds the form (other libraries ask the
form through its methods). The engine and the layer beneath it (platform/text,
platform/dataset) never include Qt. Run from anywhere:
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
    # What lists, invoices and reports share (process-wide state, free routines).
    "app/common": ["app/data", "platform/ui"] + ENGINE_API + BASE,
    "app/invoice/rules": BASE,
    "app/lists": ["app/common", "app/data", "platform/ui", "platform/report"] + ENGINE_API + BASE,
    "app/invoice": ["app/invoice/rules", "app/lists", "app/common", "app/data", "platform/ui",
                    "platform/report"] + ENGINE_API + BASE,
    "app/reports": ["app/common", "app/data", "platform/ui", "platform/report"] + ENGINE_API + BASE,
    # The top: start-up and the main window, which reaches the other forms through routes.
    "app/main": ["app/common", "app/data", "platform/ui", "platform/report", "platform/process"] + ENGINE_API + BASE,
    # The composition root (app/kelvaran_main.cpp) wires everything.
    "app": ["app/main", "app/common", "app/data", "app/lists", "app/invoice", "app/invoice/rules", "app/reports",
            "platform/ui", "platform/report", "platform/process"] + ENGINE_API + BASE,
}
# Folders that never see Qt.
NO_QT = ENGINE + BASE + ["app/invoice/rules"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# The header uic generates from a form description NAME.ui.
UI_HEADER = re.compile(r"ui_(\w+)\.h")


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
    # Every form description of the layers, by file name: the folders that hold it.
    forms = {}
    for form in sorted(root.glob("**/*.ui")):
        rel = form.relative_to(root).as_posix()
        if not rel.startswith("build/"):
            forms.setdefault(form.name, []).append(pathlib.PurePosixPath(rel).parent.as_posix())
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
                # Only a form's generated header comes without its folder: the form's own.
                folder = pathlib.PurePosixPath(rel).parent.as_posix()
                form = UI_HEADER.fullmatch(target)
                homes = forms.get(form.group(1) + ".ui", []) if form else []
                if folder in homes:
                    continue
                if homes:
                    faults.append(f"{where}: the form belongs to {', '.join(homes)}; "
                                  "another library asks it through its methods")
                else:
                    faults.append(f"{where}: {own} includes a header without its folder")
                continue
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
    print("layers: every include follows the table, every form's ui_*.h stays in its library")
    return 0


if __name__ == "__main__":
    sys.exit(main())
