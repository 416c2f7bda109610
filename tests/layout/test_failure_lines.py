"""Every place that turns a caught exception into the user's failure line
("Processing failed: ", "Error: ", a batch's "Failed " line and its log
entry) takes the text from Common::errors (common/UserMessage.h), never from
what() itself: the image library's what() holds its source file, line, object
address and "ITK ERROR:", which users must never read.

A failure line is seen however its text is put together: in one string
literal, in adjacent literals the compiler joins ("] Processing " "failed: "),
or through a named constant or variable that holds such text (a prefix
declared once and written in the catch block)."""

import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FOLDERS = ["app", "commands", "core", "metrics", "preprocessing", "normalization"]
FAILURE_TEXT = re.compile(r'"[^"]*(Processing failed: |Error: |\]\[batch\] Failed )[^"]*"|appendFailureEntry\(')
CATCH = re.compile(r"\bcatch\s*\(([^)]*)\)\s*\{")
# A name given a value: "name = ...", "name[] = ...", "name{...", up to the
# end of the statement.
DECLARATION = re.compile(r"\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?(?:=(?!=)|\{)([^;{}]*)")
KEYWORDS = {"else", "do", "try", "return", "const", "constexpr", "static", "inline", "namespace", "struct", "class",
            "enum", "union", "operator", "noexcept", "override", "final"}


def sources():
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix in {".cpp", ".h"}:
                yield path


def code_of(text):
    """The code of a source text as the compiler reads its strings: comments
    left out (line breaks kept) and adjacent string literals joined into one."""
    out = []
    last_literal_end = None  # length of `out` just after the last string literal
    index = 0
    while index < len(text):
        char = text[index]
        if text.startswith("//", index):
            end = text.find("\n", index)
            index = len(text) if end < 0 else end
        elif text.startswith("/*", index):
            end = text.find("*/", index + 2)
            end = len(text) if end < 0 else end + 2
            out.append(" " + "\n" * text.count("\n", index, end))
            index = end
        elif char in "\"'":
            end = index + 1
            while end < len(text) and text[end] != char:
                end += 2 if text[end] == "\\" else 1
            literal = text[index : end + 1]
            index = end + 1
            if char == '"' and last_literal_end is not None and not "".join(out[last_literal_end:]).strip():
                # Only blanks since the last literal: the compiler joins them.
                del out[last_literal_end:]
                out[-1] = out[-1][:-1] + literal[1:]
            else:
                out.append(literal)
            last_literal_end = len(out) if char == '"' else None
            continue
        else:
            out.append(char)
            if not char.isspace():
                last_literal_end = None
            index += 1
    return "".join(out)


def failure_names(code, known=frozenset()):
    """The names in `code` that hold failure text: given a value that holds a
    failure literal or a name already known to hold one."""
    names = set(known)
    while True:
        found = set()
        for match in DECLARATION.finditer(code):
            name, value = match.groups()
            if name in names or name in KEYWORDS:
                continue
            if FAILURE_TEXT.search(value) or any(re.search(r"\b%s\b" % re.escape(other), value) for other in names):
                found.add(name)
        if not found:
            return names
        names |= found


def writes_failure(text, names):
    return bool(FAILURE_TEXT.search(text)) or any(re.search(r"\b%s\b" % re.escape(name), text) for name in names)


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


def failure_blocks_in(code, names):
    """(caught declaration, block) of each catch block in `code` that writes a failure line."""
    for match in CATCH.finditer(code):
        block = block_at(code, match.end() - 1)
        if writes_failure(block, names):
            yield match.group(1), block


def offences(code, names):
    """What is wrong with the failure lines of the catch blocks in `code`."""
    found = []
    for caught, block in failure_blocks_in(code, names):
        if "..." in caught:
            continue  # nothing to read from
        if not re.search(r"Common::errors::user(Message|Text)\(", block):
            found.append("catch (%s) writes a failure line without Common::errors" % caught)
        for statement in statements(block):
            if writes_failure(statement, names) and "what()" in statement:
                found.append("catch (%s) writes what(): %s" % (caught, " ".join(statement.split())))
    return found


def source_codes():
    """(file, code, names holding failure text there) of every source; a name a
    header gives such a value holds it in every file."""
    codes = {path: code_of(path.read_text(encoding="utf-8", errors="replace")) for path in sources()}
    shared = set()
    for path, code in codes.items():
        if path.suffix == ".h":
            shared |= failure_names(code)
    for path, code in codes.items():
        yield path.relative_to(ROOT), code, failure_names(code, frozenset(shared))


class FailureLines(unittest.TestCase):
    def test_failure_lines_take_their_text_from_the_user_message(self):
        for path, code, names in source_codes():
            with self.subTest(file=str(path)):
                self.assertEqual(offences(code, names), [])

    def test_the_known_catch_sites_are_found(self):
        # A renamed function or folder would otherwise make the check above pass on nothing.
        found = set()
        for path, code, names in source_codes():
            if any("..." not in caught for caught, _ in failure_blocks_in(code, names)):
                found.add(str(path))
        for site in ["app/EntryPoint.cpp", "commands/PreparationCommand.cpp", "core/BatchLoop.cpp",
                     "core/MetricRunner.cpp"]:
            self.assertIn(site, found)


class FailureLineDetector(unittest.TestCase):
    """The check above on small sources: each case names whether its catch block is at fault."""

    CASES = [
        ("one literal",
         'try { run(); } catch (const std::exception& e) { std::cerr << "[x] Processing failed: " << e.what(); }',
         True),
        ("adjacent literals",
         'try { run(); } catch (const std::exception& e) { std::cerr << "[x] Processing " "failed: " << e.what(); }',
         True),
        ("adjacent literals over lines and a comment",
         'try { run(); } catch (const std::exception& e) {\n'
         '    std::cerr << "[" "x" "] Er" /* label */\n        "ror: " << e.what();\n}',
         True),
        ("a named constant",
         'const std::string kFailed = "[x] Processing failed: ";\n'
         'void f() { try { run(); } catch (const std::exception& e) { std::cerr << kFailed << e.what(); } }',
         True),
        ("a constant of adjacent literals, in braces",
         'constexpr char kPrefix[] {"[" "x" "] Processing" " failed: "};\n'
         'void f() { try { run(); } catch (const std::exception& e) { std::cerr << kPrefix << e.what(); } }',
         True),
        ("a name built from a named constant",
         'const char* const kFailed = "] Processing failed: ";\n'
         'void f(const std::string& label) {\n    const std::string prefix = "[" + label + kFailed;\n'
         '    try { run(); } catch (const std::exception& e) { writeLine(std::cerr, prefix, e.what()); } }',
         True),
        ("a named constant with the user message",
         'const std::string kFailed = "[x] Processing failed: ";\n'
         'void f() { try { run(); } catch (const std::exception& e) {\n'
         '    std::cerr << kFailed << Common::errors::userMessage(e); } }',
         False),
        ("a named constant without the user message",
         'const std::string kFailed = "[x] Processing failed: ";\n'
         'void f() { try { run(); } catch (const std::exception& e) { std::cerr << kFailed << "unknown"; } }',
         True),
        ("a comparison is no naming",
         'void f(const std::string& text) { bool failed = text == "Error: ";\n'
         '    try { run(); } catch (const std::regex_error& e) { std::cerr << "bad regex " << e.what(); } }',
         False),
        ("failure text in a comment only",
         'try { run(); } catch (const std::regex_error& e) {\n'
         '    // not a "Processing failed: " line\n    std::cerr << "Invalid regex: " << e.what(); }',
         False),
    ]

    def test_cases(self):
        for what, source, faulty in self.CASES:
            with self.subTest(what):
                code = code_of(source)
                self.assertEqual(bool(offences(code, failure_names(code))), faulty, code)

    def test_adjacent_literals_are_joined_as_the_compiler_joins_them(self):
        self.assertEqual(code_of('a("x" "y", "z" \n "w"); // "v"\n'), 'a("xy", "zw"); \n')
        self.assertEqual(code_of('"a\\"" "b" \'"\' "c"'), '"a\\"b" \'"\' "c"')

    def test_a_header_constant_holds_in_every_file(self):
        header = code_of('inline const std::string kFailed = "] Processing failed: ";')
        user = code_of('void f() { try { run(); } catch (const std::exception& e) {\n'
                       '    std::cerr << kFailed << e.what(); } }')
        self.assertEqual(offences(user, failure_names(user)), [])
        self.assertNotEqual(offences(user, failure_names(user, frozenset(failure_names(header)))), [])


if __name__ == "__main__":
    unittest.main()
