"""Checks of the kit files of the template-based metrics."""

import json
import os
import pathlib
import tomllib
import unittest

import nibabel as nib
import numpy as np

from datakit import demo, grids, template_metrics, templates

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


class FillStatesTruthTest(unittest.TestCase):
    def setUp(self):
        path = KIT / demo.TRUTH_FILE
        if not path.exists():
            self.skipTest("the data kit is not built")
        self.cases = json.loads(path.read_text())["cases"]

    def test_one_fraction_per_noiseless_copy(self):
        expected = {"amyloid_negative": "FBP", "amyloid_positive": "FBP", "tau_positive": "FTP"}
        for case, tracer in expected.items():
            with self.subTest(case):
                fraction = self.cases[case]["fill_states"][tracer]
                self.assertGreaterEqual(fraction, 0.0)
                self.assertLessEqual(fraction, 1.0)
        self.assertGreater(self.cases["amyloid_positive"]["fill_states"]["FBP"],
                           self.cases["amyloid_negative"]["fill_states"]["FBP"])

    def test_recomputed_from_the_written_files(self):
        """The truth follows from the files as written, on their shared grid."""
        def load(relative):
            return np.asarray(nib.load(KIT / relative).dataobj)
        roi, reference = template_metrics.FILL_STATES_REGIONS["FBP"]
        image = load(self.cases["amyloid_positive"]["files"]["template_noiseless"]).astype(np.float32)
        fraction = template_metrics.fill_states_fraction(
            image, load(templates.FILL_STATES.format(tracer="FBP", kind="mean")),
            load(templates.FILL_STATES.format(tracer="FBP", kind="std")), load(roi), load(reference), "FBP")
        self.assertAlmostEqual(fraction, self.cases["amyloid_positive"]["fill_states"]["FBP"], places=6)

    def test_strict_threshold_and_direction(self):
        image = np.array([1.0, 1.0 + 1.65 * 0.5, 1.0 + 1.7 * 0.5, 1.0 - 1.7 * 0.5], dtype=np.float64)
        ones = np.ones(4)
        reference = np.array([1, 0, 0, 0])
        mean, sd = ones, 0.5 * ones
        self.assertAlmostEqual(template_metrics.fill_states_fraction(image, mean, sd, ones, reference, "FBP"), 0.25)
        self.assertAlmostEqual(template_metrics.fill_states_fraction(image, mean, sd, ones, reference, "FDG"), 0.25)


if __name__ == "__main__":
    unittest.main()
