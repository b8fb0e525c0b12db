#!/usr/bin/env python3
"""Checks that the sources of the libraries compiled in batches (BATCH in
tarvex_add_library, see cmake/Tarvex.cmake) keep their file-local names apart.

A batch unit includes several sources one after the other, without a wrapping
namespace, so what one file declares for itself alone is seen by the files
after it. Two files defining the same file-local helper with the same
signature do not compile together; with another signature, or in another
namespace, a call in the later file may silently pick the earlier file's
overload or constant. So no two sources of one batched library may declare
the same file-local name (whichever batch they are in today: adding a file
moves the others), nor one that the library's own headers declare at
namespace scope (a file that does not include such a header sees it in a
batch all the same); no source may leave a macro of its own defined past its
end, and none may make a namespace's names visible at namespace scope with a
using-directive.

File-local names are those a source declares at namespace scope with internal
linkage (anonymous namespaces, static, namespace-scope constants), and the
enumerators of unscoped enumerations declared there. They are read from
clang's syntax tree of each source (clang-query), compiled with the include
folders and definitions of its batch in the build folder's
compile_commands.json. Names of other libraries' headers are not compared.

  scripts/check-batch-names.py [--build DIR] [--jobs N] [LIBRARY...]

LIBRARY is a library's name without "tarvex_" (camera, app, ui_panes, ...);
default: every batched library of the build folder (default build/asan,
configured). Prints each offence and exits 1 when there is one.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# File-local declarations at namespace scope, and the enumerators that an
# unscoped enumeration declared there puts beside them.
LOCAL_MATCHERS = [
    "namedDecl(isExpansionInMainFile(),"
    " hasDeclContext(anyOf(namespaceDecl(), translationUnitDecl())),"
    " unless(hasExternalFormalLinkage()),"
    " unless(anyOf(namespaceDecl(), parmVarDecl())))",
    "enumConstantDecl(isExpansionInMainFile(),"
    " hasDeclContext(enumDecl(unless(isScoped()),"
    " hasDeclContext(anyOf(namespaceDecl(), translationUnitDecl())))))",
]
# The functions, variables and enumerators that the library's own headers (in
# the folders of its sources, FOLDERS) declare at namespace scope: what a call
# or a constant may silently pick. Types are left out: one taken in another's
# place hardly compiles.
HEADER_MATCHER = (
    "namedDecl(anyOf(functionDecl(hasDeclContext(namespaceDecl())),"
    " functionTemplateDecl(hasDeclContext(namespaceDecl())),"
    " varDecl(hasDeclContext(namespaceDecl())),"
    " enumConstantDecl(hasDeclContext(enumDecl(unless(isScoped()),"
    " hasDeclContext(namespaceDecl()))))),"
    ' unless(isExpansionInMainFile()), isExpansionInFileMatching("FOLDERS"))')

# First line of a declaration in clang's dump:
#   FunctionDecl 0x5581 <path/File.cpp:27:1, line:29:1> line:27:5 used ReplyByte 'int (int)'
DECL_LINE = re.compile(
    r"^(?P<kind>\w+Decl) 0x[0-9a-f]+ (?:(?:parent|prev) 0x[0-9a-f]+ )*"
    r"<(?P<begin>[^,>]*)[^>]*> (?P<loc>\S+) (?P<rest>.*)$")
FLAGS = {"implicit", "used", "referenced", "invalid", "constexpr", "class", "struct",
         "union", "enum", "typename", "static", "inline", "imported", "hidden"}
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)", re.M)
UNDEF = re.compile(r"^[ \t]*#[ \t]*undef[ \t]+([A-Za-z_]\w*)", re.M)


def batches(build):
    """{library: [(unit, [its files]) of batch 0, 1, ...]} from the generated batch units."""
    found = defaultdict(dict)
    unit = re.compile(r"^tarvex_(\w+)_batch(\d+)\.cpp$")
    for folder, _, names in os.walk(build):
        for name in names:
            match = unit.match(name)
            if not match:
                continue
            with open(os.path.join(folder, name)) as text:
                files = re.findall(r'^#include "([^"]+)"', text.read(), re.M)
            found[match.group(1)][int(match.group(2))] = (os.path.join(folder, name), files)
    return {library: [units[i] for i in sorted(units)] for library, units in found.items()}


def unit_flags(commands, unit):
    """The include folders, definitions and language standard of a batch unit's compilation."""
    entry = commands.get(os.path.realpath(unit))
    if entry is None:
        sys.exit(f"check-batch-names: {unit} is not in compile_commands.json (configure the build)")
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    flags, keep_next = [], False
    # The library's precompiled header (cmake_pch.hxx, made by GCC) is left
    # out: clang cannot read GCC's .gch beside it, and the sources include
    # what they use themselves.
    words = [word for i, word in enumerate(words)
             if not word.endswith("/cmake_pch.hxx")
             and not (word == "-include" and i + 1 < len(words) and words[i + 1].endswith("/cmake_pch.hxx"))]
    for word in words[1:]:
        if keep_next:
            flags.append(word)
            keep_next = False
        elif word in ("-I", "-isystem", "-iquote", "-D", "-U", "-include"):
            flags.append(word)
            keep_next = True
        elif word.startswith(("-I", "-isystem", "-iquote", "-D", "-U", "-std=", "-include")):
            flags.append(word)
    return flags


def declarations(dump):
    """[(kind, begin, line number, rest, next line)] of the matches in a clang-query dump."""
    found = []
    lines = dump.splitlines()
    for at, line in enumerate(lines):
        match = DECL_LINE.match(line)
        if not match:
            continue
        kind = match.group("kind")
        if kind.endswith("UsingShadowDecl") or re.match(r"\w*Template\w*ParmDecl$", kind):
            continue  # named by the using-declaration or template they belong to
        number = re.search(r":(\d+):\d+$", match.group("begin"))
        found.append((kind, match.group("begin"), int(number.group(1)) if number else 0,
                      match.group("rest"), lines[at + 1] if at + 1 < len(lines) else ""))
    return found


def declared_name(kind, rest):
    words = [w for w in rest.split() if w not in FLAGS]
    return words[0].strip("'") if words else None


def local_names(path, flags, build, folders):
    """([(name, line, kind, entity)] that a source declares for itself, {name: header} of
    the library's headers it includes); raises on clang's errors."""
    args = ["clang-query", "-p", build, "-c", "set output dump"]
    for matcher in LOCAL_MATCHERS + [HEADER_MATCHER.replace("FOLDERS", folders)]:
        args += ["-c", "match " + matcher]
    args += [path, "--", *flags, "-w"]
    result = subprocess.run(args, capture_output=True, text=True, cwd=ROOT)
    errors = [line for line in result.stderr.splitlines() + result.stdout.splitlines()
              if " error: " in line or line.startswith("error:") or "Error parsing" in line
              or "Matcher not found" in line]
    if result.returncode != 0 or errors:
        raise RuntimeError("\n".join(errors) or result.stderr.strip())
    # One block of output a matcher, each closed by its count.
    blocks = re.split(r"^\d+ match(?:es)?\.$", result.stdout, flags=re.M)
    if len(blocks) < len(LOCAL_MATCHERS) + 1:
        raise RuntimeError("unexpected output of clang-query:\n" + result.stdout[-2000:])
    names = []
    for kind, _, line_number, rest, below in declarations("".join(blocks[:len(LOCAL_MATCHERS)])):
        if kind == "UsingDirectiveDecl":
            if not rest.startswith("implicit"):
                target = re.search(r"'([^']*)'", rest)
                names.append(("using namespace " + (target.group(1) if target else "?"),
                              line_number, kind, None))
            continue
        name = declared_name(kind, rest)
        if not name:
            continue
        if kind == "UsingDecl":
            # Named by what it brings in; the same one in several files is
            # one entity, as a repeated using-declaration is.
            names.append((name.split("::")[-1], line_number, kind, name))
        elif kind in ("TypeAliasDecl", "TypedefDecl"):
            # Aliases of one type may be declared again.
            target = re.search(r"'(.*)'", rest)
            entity = "type " + target.group(1) if target else path
            names.append((name, line_number, kind, entity))
        elif kind == "NamespaceAliasDecl":
            # So may aliases of one namespace (named on the line below).
            target = re.search(r"Namespace 0x[0-9a-f]+ '([^']*)'", below)
            entity = "namespace " + target.group(1) if target else path
            names.append((name, line_number, kind, entity))
        else:
            names.append((name, line_number, kind, path))
    headers = {}
    for kind, begin, line_number, rest, _ in declarations(blocks[len(LOCAL_MATCHERS)]):
        name = declared_name(kind, rest)
        header = os.path.normpath(os.path.join(ROOT, begin.rsplit(":", 2)[0]))
        header = os.path.relpath(header, ROOT)
        if name and kind != "UsingDecl":
            headers.setdefault(name, f"{header}:{line_number}")
    return names, headers


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "asan"))
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("libraries", nargs="*")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    database = os.path.join(build, "compile_commands.json")
    if not os.path.exists(database):
        sys.exit(f"check-batch-names: no {database} (configure the build first)")
    with open(database) as text:
        commands = {os.path.realpath(os.path.join(e["directory"], e["file"])): e
                    for e in json.load(text)}
    libraries = batches(build)
    chosen = options.libraries or sorted(libraries)
    for library in chosen:
        if library not in libraries:
            sys.exit(f"check-batch-names: {library} is not compiled in batches in {build}")

    # The folders of each library's sources, as clang-query's file pattern.
    folders = {}
    for library in chosen:
        dirs = sorted({os.path.dirname(f) for _, files in libraries[library] for f in files})
        folders[library] = "/(" + "|".join(re.escape(d) for d in dirs) + ")/[^/]*$"

    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for library in chosen:
            for index, (unit, files) in enumerate(libraries[library]):
                flags = unit_flags(commands, unit)
                for file in files:
                    future = pool.submit(local_names, file, flags, build, folders[library])
                    jobs[future] = (library, index, file)
        results = defaultdict(list)
        offences = 0
        for future in concurrent.futures.as_completed(jobs):
            library, index, file = jobs[future]
            try:
                results[library].append((index, file, future.result()))
            except RuntimeError as error:
                print(f"{library}: {file} does not parse:\n{error}")
                offences += 1

    for library in chosen:
        where = defaultdict(list)  # name -> [(file, line, batch, entity)]
        declared = {}  # name -> where a header of the library declares it
        for _, _, (_, headers) in results[library]:
            for name, place in headers.items():
                declared.setdefault(name, place)
        for index, file, (names, _) in sorted(results[library], key=lambda r: r[1]):
            seen = set()
            for name, line, kind, entity in names:
                if kind == "UsingDirectiveDecl":
                    print(f"{library}: {file}:{line}: {name} at namespace scope reaches the "
                          "files after it in its batch; qualify the names instead")
                    offences += 1
                elif name not in seen:  # a template and its pattern, a declaration and definition
                    seen.add(name)
                    where[name].append((file, line, index, entity))
                    if kind != "UsingDecl" and name in declared:
                        print(f"{library}: {file}:{line}: file-local name {name} is declared "
                              f"by the library's header too ({declared[name]})")
                        offences += 1
            with open(os.path.join(ROOT, file)) as text:
                source = text.read()
            undone = set(UNDEF.findall(source))
            for macro in DEFINE.findall(source):
                if macro not in undone:
                    print(f"{library}: {file}: macro {macro} stays defined for the files after "
                          "it in its batch; #undef it at the end of the file")
                    offences += 1
        for name, places in sorted(where.items()):
            if len({entity for _, _, _, entity in places}) < 2:
                continue
            together = len({batch for _, _, batch, _ in places}) < len(places)
            listed = ", ".join(f"{file}:{line}" for file, line, _, _ in places)
            print(f"{library}: file-local name {name} in {len(places)} files"
                  f"{' (in one batch now)' if together else ''}: {listed}")
            offences += 1
    if offences:
        print(f"check-batch-names: {offences} offence(s) in {', '.join(chosen)}")
        return 1
    print(f"check-batch-names: file-local names apart in {', '.join(chosen)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
