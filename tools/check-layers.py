#!/usr/bin/env python3
"""Fails when an #include or a CMake link crosses a layer the wrong way.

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
ENGINE = ["engine/file", "engine/expr", "engine/index", "engine/table", "engine/dataset"]
# What the program sees of the engine: the table dataset, and the table file it hands out.
ENGINE_API = ["engine/dataset", "engine/file"]

# folder -> folders it may include and link (besides itself). Longest folder prefix wins.
ALLOWED = {
    "platform/text": [],
    "platform/dataset": ["platform/text"],
    "engine/file": BASE,
    "engine/expr": ["engine/file"] + BASE,
    "engine/index": ["engine/expr", "engine/file"] + BASE,
    "engine/table": ["engine/index", "engine/expr", "engine/file"] + BASE,
    "engine/dataset": ["engine/table", "engine/index", "engine/expr", "engine/file"] + BASE,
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


def report(faults, what):
    """Prints the faults and their count; true when there were any."""
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} {what} cross a layer the wrong way (table in tools/check-layers.py)")
    return bool(faults)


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
    if report(faults, "include(s)"):
        return 1
    print("layers: every include follows the table, every form's ui_*.h stays in its library")
    return 0


# The links. A library of a folder is made by kv_library(NAME DIR DEPS...); any other
# target a CMakeLists.txt of a layer folder makes (the program) belongs to that folder.
# Each link of such a target (kv_library's DEPS, target_link_libraries) must name a
# library of its own folder or of one the table above allows it, never Qt where the
# folder sees none, and no target of the tests or tools.
CMAKE_CALL = re.compile(r"\b(kv_library|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES",
                 "debug", "optimized", "general"}


def cmake_calls(root):
    """(CMakeLists.txt folder, command, arguments) of every target and link call."""
    calls = []
    for lists in sorted(root.glob("**/CMakeLists.txt")):
        rel = lists.relative_to(root).as_posix()
        if rel.startswith("build/"):
            continue
        text = "\n".join(line.split("#", 1)[0] for line in lists.read_text(encoding="utf-8").splitlines())
        for match in CMAKE_CALL.finditer(text):
            calls.append((pathlib.PurePosixPath(rel).parent.as_posix(), match.group(1), match.group(2).split()))
    return calls


def check_links():
    root = pathlib.Path(__file__).resolve().parent.parent
    calls = cmake_calls(root)
    folder_of = {}  # target -> its layer folder, None outside the layers
    for folder, command, args in calls:
        if command == "kv_library" and len(args) >= 2:
            folder_of[args[0]] = layer_of(args[1])
        elif command in ("add_library", "add_executable") and args:
            folder_of.setdefault(args[0], layer_of(folder))
    faults = []
    edges = 0
    for folder, command, args in calls:
        if command == "kv_library" and len(args) >= 2:
            target, deps = args[0], args[2:]
        elif command == "target_link_libraries" and args:
            target, deps = args[0], args[1:]
        else:
            continue
        own = folder_of.get(target)
        if own is None:
            continue  # tests, tools, bench, fuzz: not layers
        for dep in deps:
            if dep in LINK_KEYWORDS:
                continue
            where = f"{folder}/CMakeLists.txt: {target} links {dep}"
            if re.match(r"Qt[0-9]*::", dep):
                if own in NO_QT:
                    faults.append(f"{where}: {own} never links Qt")
                continue
            if dep not in folder_of:
                continue  # a system library
            edges += 1
            other = folder_of[dep]
            if other is None:
                faults.append(f"{where}: {own} links a target outside the layers")
            elif other != own and other not in ALLOWED[own]:
                faults.append(f"{where}: {own} may not link {other}")
    if report(faults, "link(s)"):
        return 1
    if edges == 0:
        print("layers: no link of a layer found in the CMake files")
        return 1
    print("layers: every link follows the table")
    return 0


if __name__ == "__main__":
    sys.exit(max(main(), check_links()))
