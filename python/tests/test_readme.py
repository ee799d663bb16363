"""The README's Python example, run as it is shown."""

import doctest
import pathlib


def test_readme_example():
    readme = pathlib.Path(__file__).resolve().parents[2] / "README.md"
    text = readme.read_text()
    start = text.index("```pycon\n") + len("```pycon\n")
    example = text[start:text.index("```\n", start)]
    test = doctest.DocTestParser().get_doctest(example, {}, "README.md", str(readme), 0)
    assert test.examples
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    result = runner.run(test)
    assert result.failed == 0
