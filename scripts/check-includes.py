#!/usr/bin/env python3
"""Checks which way the #include lines of the tree run: a folder includes itself and what its row in
ALLOWED grants (the folders below it, never one above), and only the sanctioned places see
<windows.h>. This table is the authority on the tree's layers. Exits 1 with a line per offending
include, folder without a row, or row without a folder."""
import pathlib
import re
import sys

# Folder -> what its files may include besides their own folder. Every folder with sources has its
# row, and a row is its folder's alone: a subfolder does not inherit its parent's, and a folder
# without a row is an error, so a new folder starts by saying where it stands. An entry ending in
# "/" grants that folder and the folders below it; any other entry, that one header. The Windows
# modules and the launcher share the DLL loader, the system's error texts and the message pump of
# platform/win32/, and the launcher its private working folder.
ALLOWED = {
    "abi": [],
    "common": [],
    "common/mgrmemory": ["common/"],
    "platform": ["common/"],
    "platform/sandbox": ["common/", "platform/platform.h"],
    "platform/win32": ["common/", "platform/platform.h"],
    "libs/sevenzip": ["common/", "abi/"],
    "package": ["common/"],
    "libs/kqzip": ["common/", "abi/", "platform/win32/dll_module.h",
                   "platform/win32/error_text.h"],
    "libs/media": ["common/", "abi/", "platform/win32/error_text.h"],
    "ui": ["common/"],
    "ui/win32": ["common/", "ui/", "platform/win32/"],
    "uninstall": ["common/", "platform/platform.h"],
    "uninstall/program": ["common/", "uninstall/", "ui/", "platform/platform.h"],
    "engine/install": ["common/", "package/", "platform/platform.h", "uninstall/"],
    "engine": ["common/", "package/", "platform/platform.h", "uninstall/", "ui/", "abi/",
               "engine/install/"],
    # The pages see the types of their context (WizardContext.h); the presentation windows and
    # the frame's assembly still reach the wizard controller and the run sequence above them.
    "engine/wizard": ["common/", "package/", "platform/platform.h", "uninstall/", "ui/",
                      "engine/AutoLocate.h", "engine/LangTexts.h", "engine/install/InstallOptions.h",
                      "engine/SysCompile.h", "engine/RunSequence.h"],
    "engine/ins_lib": ["common/", "package/", "platform/platform.h", "engine/", "abi/"],
    "launcher": ["common/", "package/", "abi/", "platform/win32/error_text.h",
                 "platform/win32/message_pump.h", "platform/win32/private_folder.h"],
    "tools": ["common/", "package/", "libs/sevenzip/", "platform/platform.h", "platform/sandbox/",
              "uninstall/", "engine/install/"],
    # The test machinery's i386 shims for Wine under qemu (system headers only).
    "scripts/env/wine32": [],
}

# The few places that may reach further, each with its reason.
EXCEPTIONS = {
    # Method 2 of the package format is the codec's own interface.
    ("package/sevenzip_block_codec.cpp", "libs/sevenzip/sevenzip.h"),
    # The compression library's wrapper: kqZip.dll on Windows, the codec linked in natively.
    ("engine/install/ZipDLL.h", "platform/win32/dll_module.h"),
    ("engine/install/ZipDLL.cpp", "abi/kqzip.h"),
    ("engine/install/ZipDLL.cpp", "abi/sevenzip_abi.h"),
    ("engine/install/ZipDLL.cpp", "abi/media.h"),
    ("engine/install/ZipDLL.cpp", "libs/sevenzip/sevenzip.h"),
    # The preview runs the engine's own install on the simulated machine.
    ("tools/preview.cpp", "engine/SysCompile.h"),
    # The manifest checks read a locate rule as the setup reads it.
    ("tools/setup_checks.cpp", "engine/AutoLocate.h"),
    # A program's entry file chooses the real platform and renderer.
    ("uninstall/program/main.cpp", "platform/win32/win32_platform.h"),
    ("uninstall/program/main.cpp", "ui/win32/Win32Renderer.h"),
    # Every program limits its DLL search before anything else runs.
    ("uninstall/program/main.cpp", "platform/win32/private_folder.h"),
    ("engine/ins_lib/ins_lib.cpp", "platform/win32/win32_platform.h"),
    ("engine/ins_lib/ins_lib.cpp", "ui/win32/Win32Renderer.h"),
}

# Files that may include <windows.h>: the Windows sides of the seams, module and program entries.
WINDOWS_H = [
    re.compile(p)
    for p in (
        r"^platform/win32/",
        r"^ui/win32/",
        r"^launcher/",
        # The modules that exist only on Windows, and the codec's module entry.
        r"^libs/(kqzip|media)/",
        r"^libs/sevenzip/sevenzip_dll\.cpp$",
        r"^abi/engine_entry\.h$",
        r"^engine/ins_lib/",
        r"^uninstall/program/main\.cpp$",
        r"^common/encoding\.cpp$",
        r"^common/mgrmemory/[^/]*win32\.cpp$",
    )
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def folder_of(path: str) -> str:
    return path.rsplit("/", 1)[0] if "/" in path else ""


def check(root: pathlib.Path) -> list[str]:
    problems = []
    seen = set()
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".c") or not file.is_file():
            continue
        path = file.relative_to(root).as_posix()
        if path.startswith(("build/", "tests/", "examples/", ".git/")):
            continue
        folder = folder_of(path)
        seen.add(folder)
        if folder not in ALLOWED:
            problems.append(f"{path}: its folder {folder or '.'}/ has no row in "
                            "scripts/check-includes.py (say what it may include)")
            continue
        allowed = ALLOWED[folder]
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, target = m.groups()
            where = f"{path}:{number}: "
            if kind == "<":
                if target.lower() == "windows.h" and not any(p.search(path) for p in WINDOWS_H):
                    problems.append(where + "includes <windows.h>")
                continue
            if "/" not in target:
                continue  # a header beside it or of a third-party library
            if folder_of(target) == folder:
                continue
            granted = any(target.startswith(a) if a.endswith("/") else target == a
                          for a in allowed)
            if granted or (path, target) in EXCEPTIONS:
                continue
            problems.append(where + f"includes {target} ({folder}/ may not reach it)")
    for folder in sorted(set(ALLOWED) - seen):
        problems.append(f"scripts/check-includes.py: the row for {folder}/ names no folder of sources")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"include directions: {len(problems)} problem(s)")
        return 1
    print("include directions: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
