#!/usr/bin/env python3
"""Writes the manual's generated reference pages, docs/reference/options.md,
parameters.md and python.md, from the program itself: the options from
`korva --help`, the run parameters from the parameter table (printed by
korva_parameter_reference) and the Python API from the korva module's
docstrings. With --check it writes nothing and fails when a committed page
differs from what it would write, or when an option of `korva --help`, a
parameter or a public name of the module is missing from the reference.

  /usr/bin/python3 tools/make_reference.py --build build-test [--check]

The module is imported from BUILD/python; without it (no pybind11)
python.md is neither written nor checked.
"""
import argparse
import importlib
import inspect
import re
import subprocess
import sys
import textwrap
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
GENERATED = "<!-- Written by tools/make_reference.py from {what}; edit that, not this page. -->"


def help_text(korva):
    return subprocess.run([str(korva), "--help"], capture_output=True, text=True, check=True,
                          stdin=subprocess.DEVNULL).stdout


def help_options(text):
    """[(option, meaning)] of the help's options section, in its order: an
    entry starts on a line indented by two blanks and a dash, its meaning
    follows after two or more blanks or on the deeper-indented lines below."""
    lines = text.splitlines()
    start = next(k for k, line in enumerate(lines) if line.strip() == "Options:") + 1
    entries = []
    for line in lines[start:]:
        if not line.strip():
            break
        if re.match(r"^ {1,4}-", line):
            head, _, meaning = line.strip().partition("  ")
            entries.append([head.strip(), meaning.strip()])
        elif entries:
            entries[-1][1] = (entries[-1][1] + " " + line.strip()).strip()
    return entries


def after_options(text):
    """The help's text after its options section (examples, names, exit
    statuses), as printed."""
    lines = text.splitlines()
    start = next(k for k, line in enumerate(lines) if line.strip() == "Options:") + 1
    end = next((k for k in range(start, len(lines)) if not lines[k].strip()), len(lines))
    return "\n".join(lines[end:]).strip("\n")


def cell(text):
    return text.replace("|", "\\|")


def options_page(text):
    entries = help_options(text)
    out = ["# Command-line options", "",
           GENERATED.format(what="the output of `korva --help`"), "",
           "Every option of `korva`, as `korva --help` prints it. What the options do together "
           "is told in [running from scripts](command-line.md); the quantities of `--measure` "
           "in [quantities by name](quantities.md).", "",
           "| option | meaning |", "|---|---|"]
    for head, meaning in entries:
        out.append(f"| `{cell(head)}` | {cell(meaning)} |")
    out += ["", "The rest of `korva --help`:", "", "```text", after_options(text), "```", ""]
    return "\n".join(out)


def wrapped_signature(signature):
    """A long signature broken after the commas between its arguments, for a
    page read as text."""
    lines = [""]
    for k, part in enumerate(signature.split(", ")):
        piece = part + (", " if k < signature.count(", ") else "")
        if lines[-1] and len(lines[-1]) + len(piece.rstrip()) > 88:
            lines.append("    ")
        lines[-1] += piece
    return "\n".join(line.rstrip() for line in lines)


def wrapped_doc(doc):
    """A docstring with its long lines (pybind11's one-line docstrings) wrapped;
    indented lines, which continue a list item, are kept as they are."""
    out = []
    for line in doc.splitlines():
        if len(line) > 88 and not line.startswith(" "):
            out += textwrap.wrap(line, width=88, break_long_words=False, break_on_hyphens=False)
        else:
            out.append(line)
    return "\n".join(out)


def split_doc(obj):
    """(signature line or None, docstring) of a pybind11 or Python object."""
    doc = inspect.getdoc(obj) or ""
    if callable(obj) and not inspect.isclass(obj):
        try:
            return f"{obj.__name__}{inspect.signature(obj)}", doc
        except (TypeError, ValueError):
            # pybind11 writes the signature as the docstring's first line.
            first, _, rest = doc.partition("\n")
            return first.strip(), rest.strip()
    return None, doc


def entry(out, title, obj, level="##"):
    signature, doc = split_doc(obj)
    out += [f"{level} {title}", ""]
    if signature:
        out += ["```python", wrapped_signature(signature.replace("korva._korva.", "")), "```", ""]
    out += ["```text", wrapped_doc(doc) or "(no docstring)", "```", ""]


def documented(korva):
    """The module's public names: korva.__all__ in its order, then any other
    public function or class of the module's own that __all__ leaves out."""
    names = list(korva.__all__)
    for name in dir(korva):
        obj = getattr(korva, name)
        if (not name.startswith("_") and name not in names and callable(obj)
                and str(getattr(obj, "__module__", "")).startswith("korva")):
            names.append(name)
    return names


def python_page(korva):
    out = ["# Python API", "", GENERATED.format(what="the korva module's docstrings"), "",
           "The module `korva`, as its docstrings describe it: each public name of "
           "`korva.__all__`, then the members of `Result`. How to install it is in "
           "[installation](../installation.md), a first session in "
           "[the example](../tutorials/example.md).", "",
           "```text", inspect.getdoc(korva), "```", ""]
    for name in documented(korva):
        obj = getattr(korva, name)
        if name == "__version__":
            out += [f"## korva.{name}", "", f"The module's version, a text (`{obj!r}`).", ""]
            continue
        entry(out, f"korva.{name}", obj)
        if inspect.isclass(obj):
            for member in sorted(n for n in dir(obj) if not n.startswith("_")):
                entry(out, f"Result.{member}", getattr(obj, member), "###")
    return "\n".join(out)


def public_names(korva):
    names = [n for n in documented(korva) if n != "__version__"]
    names += [f"Result.{n}" for n in dir(korva.Result) if not n.startswith("_")]
    return names


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=str(SOURCE_DIR / "build-test"),
                    help="the build folder holding korva, korva_parameter_reference and python/")
    ap.add_argument("--check", action="store_true",
                    help="write nothing; fail when a page differs or misses a name")
    args = ap.parse_args()
    build = Path(args.build)
    reference = SOURCE_DIR / "docs" / "reference"

    text = help_text(build / "korva")
    pages = {"options.md": options_page(text),
             "parameters.md": subprocess.run([str(build / "korva_parameter_reference")],
                                             stdout=subprocess.PIPE, text=True,
                                             check=True).stdout}
    korva = None
    if (build / "python" / "korva").is_dir():
        sys.path.insert(0, str(build / "python"))
        korva = importlib.import_module("korva")
        pages["python.md"] = python_page(korva)

    if not args.check:
        for name, page in pages.items():
            (reference / name).write_text(page)
        return 0

    problems = []
    for name, page in pages.items():
        committed = reference / name
        if not committed.exists() or committed.read_text() != page:
            problems.append(f"docs/reference/{name} is not what the program makes of it: "
                            f"run tools/make_reference.py --build {build} and commit it")
    # Each name, found in the help or the module by other means than the
    # pages' own writers, must be in the committed pages.
    found = {name: (reference / name).read_text() if (reference / name).exists() else ""
             for name in pages}
    options = sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", text.split("Examples:")[0])))
    problems += [f"option {o} is missing from docs/reference/options.md" for o in options
                 if f"`{o}" not in found["options.md"] and f",{o}" not in found["options.md"]]
    listed = re.search(r"Parameters for --set: (.*)", text)
    if listed is None:
        problems.append("korva --help lists no parameters for --set")
    else:
        problems += [f"parameter {p} is missing from docs/reference/parameters.md"
                     for p in (s.strip() for s in listed.group(1).split(","))
                     if f"| `{p}` |" not in found["parameters.md"]]
    if korva is not None:
        problems += [f"parameter {p['name']} of korva.parameters() is missing from "
                     f"docs/reference/parameters.md" for p in korva.parameters()
                     if f"| `{p['name']}` |" not in found["parameters.md"]]
        problems += [f"{n} is missing from docs/reference/python.md" for n in public_names(korva)
                     if not re.search(rf"^#+ (korva\.)?{re.escape(n)}$", found["python.md"],
                                      re.MULTILINE)]
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
