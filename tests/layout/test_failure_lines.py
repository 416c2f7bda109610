"""Every place that turns a caught exception into the user's failure line
("Processing failed: ", "Error: ", a batch's "Failed " line and its log
entry) takes the text from Common::errors (common/UserMessage.h), never from
what() itself: the image library's what() holds its source file, line, object
address and "ITK ERROR:", which users must never read."""

import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FOLDERS = ["app", "commands", "core", "metrics", "preprocessing", "normalization"]
FAILURE_TEXT = re.compile(r'"[^"]*(Processing failed: |Error: |\]\[batch\] Failed )[^"]*"|appendFailureEntry\(')
CATCH = re.compile(r"\bcatch\s*\(([^)]*)\)\s*\{")


def sources():
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix in {".cpp", ".h"}:
                yield path


def block_at(text, start):
    """The text of the block whose opening brace is at `start`."""
    depth = 0
    for index in range(start, len(text)):
        if text[index] == "{":
            depth += 1
        elif text[index] == "}":
            depth -= 1
            if depth == 0:
                return text[start : index + 1]
    return text[start:]


def statements(block):
    return re.split(r"[;{}]", block)


def failure_catch_blocks():
    """(file, caught declaration, block) of each catch block that writes a failure line."""
    for path in sources():
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in CATCH.finditer(text):
            block = block_at(text, match.end() - 1)
            if FAILURE_TEXT.search(block):
                yield path.relative_to(ROOT), match.group(1), block


class FailureLines(unittest.TestCase):
    def test_failure_lines_take_their_text_from_the_user_message(self):
        for path, caught, block in failure_catch_blocks():
            with self.subTest(file=str(path), caught=caught):
                if "..." in caught:
                    continue  # nothing to read from
                self.assertRegex(block, r"Common::errors::user(Message|Text)\(")
                for statement in statements(block):
                    if FAILURE_TEXT.search(statement):
                        self.assertNotIn("what()", statement)

    def test_the_known_catch_sites_are_found(self):
        # A renamed function or folder would otherwise make the check above pass on nothing.
        found = {str(path) for path, caught, _ in failure_catch_blocks() if "..." not in caught}
        for site in ["app/EntryPoint.cpp", "commands/PreparationCommand.cpp", "core/BatchLoop.cpp",
                     "core/MetricRunner.cpp"]:
            self.assertIn(site, found)


if __name__ == "__main__":
    unittest.main()
