"""The Python examples of the README and of doc/python.md, run as they
are shown."""

import doctest
import pathlib
import re

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def pycon_blocks(path):
    """The page's ```pycon blocks, in order, each without the indentation
    of the list item it may sit in."""
    blocks = re.findall(r"^( *)```pycon\n(.*?)^\1```\n", path.read_text(), re.S | re.M)
    return ["".join(line[len(indent):] + "\n" for line in body.splitlines())
            for indent, body in blocks]


def run_examples(path, blocks):
    """The blocks as one session, so later ones use what earlier ones
    made; every example gives the output shown."""
    test = doctest.DocTestParser().get_doctest("".join(blocks), {}, path.name, str(path), 0)
    assert test.examples
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    result = runner.run(test)
    assert result.failed == 0


def test_readme_example():
    readme = SOURCE / "README.md"
    blocks = pycon_blocks(readme)
    assert len(blocks) == 1
    run_examples(readme, blocks)


def test_python_doc_examples():
    page = SOURCE / "doc" / "python.md"
    blocks = pycon_blocks(page)
    assert len(blocks) >= 5
    run_examples(page, blocks)
