"""The layers of the source tree include one way: app/ on top of commands/,
metrics/ and preprocessing/, on top of core/, normalization/, config/ and
common/. A lower layer that included a higher one would tie the library's
base to the commands built on it."""

import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z_]+)/', re.MULTILINE)

# Folders each folder must never include.
FORBIDDEN = {
    "common": {"app", "commands", "metrics", "preprocessing", "core", "normalization", "config"},
    "config": {"app", "commands", "metrics", "preprocessing"},
    "core": {"app", "commands", "metrics", "preprocessing"},
    "normalization": {"app", "commands", "metrics", "preprocessing"},
    "preprocessing": {"app", "commands", "metrics"},
}


def sources(folder):
    for path in sorted((ROOT / folder).rglob("*")):
        if path.suffix in {".c", ".cpp", ".h", ".hpp", ".in"}:
            yield path


class Layers(unittest.TestCase):
    def test_lower_layers_never_include_higher_ones(self):
        for folder, forbidden in FORBIDDEN.items():
            for path in sources(folder):
                for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                    with self.subTest(file=str(path.relative_to(ROOT)), includes=included):
                        self.assertNotIn(included, forbidden)

    def test_every_layer_has_sources(self):
        # A renamed folder would otherwise make the check above pass on nothing.
        for folder in FORBIDDEN:
            self.assertTrue(any(sources(folder)), folder)


if __name__ == "__main__":
    unittest.main()
