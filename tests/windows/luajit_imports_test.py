#!/usr/bin/env python3
"""The plugin imports from LuaJIT only what every LuaJIT library exports.

A function that only our LuaJIT has (the interrupt, the build marker) must be
looked up at run time: imported, it makes Windows refuse to load Tarvik.asi
against another lua51.dll before the plugin can say what is wrong. The
functions every LuaJIT exports are those its unpatched public headers
declare. Reads the import table of a PE file (objdump -p) or the undefined
dynamic symbols of an ELF file (nm -D -u).
"""
import argparse
import pathlib
import re
import subprocess
import sys

HEADERS = ("lua.h", "lauxlib.h", "lualib.h", "luajit.h")
API_LINE = re.compile(r"^\s*LUA(?:LIB)?_API\s")
# Lua's headers put the name in parentheses, "(lua_pcall) (", LuaJIT's not.
PARENTHESIZED_NAME = re.compile(r"\((\w+)\)\s*\(")
PLAIN_NAME = re.compile(r"(\w+)\s*\(")
VERSION_SYMBOL = re.compile(r"#define\s+LUAJIT_VERSION_SYM\s+(\w+)")
# The names of LuaJIT's API and of anything the project might add to it.
LUAJIT_NAME = re.compile(r"^(lua_|luaL_|luaJIT_|luaopen_|luai_|tarvik_)")


def stock_exports(source):
    names = set()
    for header in HEADERS:
        text = (source / "src" / header).read_text(errors="replace")
        for line in text.splitlines():
            if not API_LINE.match(line):
                continue
            name = PARENTHESIZED_NAME.search(line) or PLAIN_NAME.search(line)
            if name and name.group(1) != "LUAJIT_VERSION_SYM":
                names.add(name.group(1))
        names.update(m.group(1) for m in VERSION_SYMBOL.finditer(text))
    return names


def pe_imports(objdump, binary, dll):
    out = subprocess.run([objdump, "-p", str(binary)], check=True, capture_output=True, text=True).stdout
    names, inside = [], False
    for line in out.splitlines():
        if line.strip().startswith("DLL Name:"):
            inside = line.split(":", 1)[1].strip().lower() == dll.lower()
            continue
        if inside:
            fields = line.split()
            if not fields:
                inside = False
            elif len(fields) >= 3 and fields[1].isdigit():
                names.append(fields[2])
    return names


def elf_imports(nm, binary):
    out = subprocess.run([nm, "-D", "--undefined-only", str(binary)], check=True, capture_output=True, text=True).stdout
    names = [line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()]
    return [name for name in names if LUAJIT_NAME.match(name)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, type=pathlib.Path)
    parser.add_argument("--luajit-source", required=True, type=pathlib.Path)
    parser.add_argument("--objdump", help="for a PE file: its objdump")
    parser.add_argument("--nm", help="for an ELF file: its nm")
    parser.add_argument("--dll", default="lua51.dll")
    args = parser.parse_args()

    stock = stock_exports(args.luajit_source)
    # The headers must have been read: the API's best-known functions are there.
    for known in ("lua_pcall", "luaL_newstate", "luaopen_base", "luaJIT_setmode", "luaJIT_profile_start"):
        if known not in stock:
            print(f"FAIL: {known} not found in the headers of {args.luajit_source}")
            return 1
    imports = pe_imports(args.objdump, args.binary, args.dll) if args.objdump else elf_imports(args.nm, args.binary)
    if not imports:
        print(f"FAIL: {args.binary} imports nothing from LuaJIT")
        return 1
    foreign = sorted(set(imports) - stock)
    if foreign:
        print(f"FAIL: {args.binary} imports functions that a stock LuaJIT lacks: {', '.join(foreign)}")
        return 1
    print(f"{args.binary}: {len(imports)} imports from LuaJIT, all in its stock API")
    return 0


if __name__ == "__main__":
    sys.exit(main())
