"""What the package says of itself: signatures, its stub, numpydoc
docstrings, and an import that loads neither NumPy nor pandas."""

import ast
import inspect
import pathlib
import subprocess
import sys

import pytest

import loancheck

# The functions of the modules this file covers; parse is _reading.py's.
PUBLIC_FUNCTIONS = ["parse", "judge", "explain"]


def stub():
    path = pathlib.Path(loancheck.__file__).with_name("__init__.pyi")
    return ast.parse(path.read_text())


def test_the_stub_declares_every_public_name():
    declared = set()
    for node in stub().body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            declared.add(node.target.id)
    assert set(loancheck.__all__) <= declared


@pytest.mark.parametrize("name", PUBLIC_FUNCTIONS)
def test_signatures_are_the_stubs(name):
    """The runtime signature's names and kinds are those of the stub's
    fullest declaration (its last overload)."""
    runtime = inspect.signature(getattr(loancheck, name))
    declared = [node for node in stub().body
                if isinstance(node, ast.FunctionDef) and node.name == name][-1].args
    assert [p.name for p in runtime.parameters.values()
            if p.kind is p.POSITIONAL_OR_KEYWORD] == [a.arg for a in declared.args]
    assert [p.name for p in runtime.parameters.values()
            if p.kind is p.KEYWORD_ONLY] == [a.arg for a in declared.kwonlyargs]


@pytest.mark.parametrize("name", PUBLIC_FUNCTIONS + ["Explanation"])
def test_docstrings_have_the_numpydoc_sections(name):
    doc = inspect.getdoc(getattr(loancheck, name))
    sections = ["Parameters", "Returns", "Raises", "Examples"]
    if name == "Explanation":
        sections = ["Attributes", "Examples"]
    for section in sections:
        assert f"\n{section}\n{'-' * len(section)}\n" in doc, section


def test_import_loads_neither_numpy_nor_pandas():
    done = subprocess.run(
        [sys.executable, "-c",
         "import sys, loancheck; print(sorted({'numpy', 'pandas'} & set(sys.modules)))"],
        capture_output=True, check=True, text=True)
    assert done.stdout.strip() == "[]"
