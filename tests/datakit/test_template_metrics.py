"""Checks of the kit files of the template-based metrics."""

import os
import pathlib
import tomllib
import unittest

from datakit import grids, template_metrics, templates

KIT = pathlib.Path(os.environ.get("RIDIZOVE_RUNTIME_DIR", "build/bin"))


class AbetaIndexConfigTest(unittest.TestCase):
    def setUp(self):
        path = KIT / template_metrics.ABETA_INDEX_CONFIG
        if not path.exists():
            self.skipTest("the data kit is not built")
        self.config = tomllib.loads(path.read_text())

    def test_enables_the_metric_for_av45(self):
        self.assertIs(self.config["abetaindex"]["enabled"], True)
        self.assertEqual(self.config["abetaindex"]["tracer"].upper(), "AV45")

    def test_every_named_file_exists(self):
        named = list(self.config["templates"].values()) + list(self.config["models"].values())
        for relative in named:
            with self.subTest(relative):
                self.assertTrue((KIT / relative).is_file())
        for kind in ("mean", "pc1", "pc2"):
            self.assertEqual(self.config["templates"][f"abeta_index_{kind}"], templates.ABETA_INDEX.format(kind=kind))

    def test_restates_the_normalization_keys(self):
        self.assertEqual(set(self.config["models"]), {"rigid", "affine_voxelmorph"})
        self.assertEqual(self.config["templates"]["padded"], templates.PADDED_TEMPLATE)
        crop = self.config["processing"]["crop_mni"]
        self.assertEqual((crop["start_x"], crop["start_y"], crop["start_z"]), grids.CROP_START)
        self.assertEqual((crop["size_x"], crop["size_y"], crop["size_z"]), grids.CROP_SHAPE)

    def test_not_the_name_every_command_loads(self):
        self.assertNotEqual(pathlib.PurePath(template_metrics.ABETA_INDEX_CONFIG).name, "config.toml")
        self.assertFalse((KIT / "config.toml").exists())
        self.assertFalse((KIT / "assets/configs/config.toml").exists())


if __name__ == "__main__":
    unittest.main()
