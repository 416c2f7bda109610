"""Checks of the native-space brain truth of the data kit: the brain mask of
the demo PETs and the regional volumes that bound the parcellation."""

import json
import os
import pathlib
import unittest

import nibabel as nib
import numpy as np

from datakit import brain_truth, demo, masks

KIT = pathlib.Path(os.environ.get("RIDIZOVE_RUNTIME_DIR", "build/bin"))


class BrainTruthTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.truth = json.loads((KIT / demo.TRUTH_FILE).read_text())[brain_truth.TRUTH_KEY]

    def test_native_mask_lies_on_the_demo_grid(self):
        image = nib.load(str(KIT / brain_truth.NATIVE_BRAIN_MASK))
        native = nib.load(str(KIT / demo.NATIVE_FILE.format(case="amyloid_positive")))
        self.assertEqual(image.shape, native.shape)
        np.testing.assert_allclose(image.affine, native.affine, atol=1e-4)
        data = np.asarray(image.dataobj)
        self.assertEqual(data.dtype, np.uint8)
        self.assertEqual(set(np.unique(data)), {0, 1})
        self.assertEqual(int(data.sum()), self.truth["native_brain_voxels"])
        # The brain of an adult: 1.1 to 2 litres.
        self.assertGreater(data.sum() * self.truth["native_voxel_ml"], 1100.0)
        self.assertLess(data.sum() * self.truth["native_voxel_ml"], 2000.0)

    def test_padded_atlas_holds_every_region_label(self):
        labels = np.asarray(nib.load(str(KIT / masks.APARC_ASEG)).dataobj)
        present = set(np.unique(labels).tolist())
        for region, wanted in brain_truth.REGION_LABELS.items():
            for label in wanted:
                with self.subTest(region=region, label=label):
                    self.assertIn(label, present)
        self.assertTrue(present & set(brain_truth.WHOLE_BRAIN_LABELS))

    def test_volumes_agree_across_grids(self):
        volumes = self.truth["parcellation_ml"]
        for name in list(brain_truth.REGION_LABELS) + ["whole_brain", "intracranial"]:
            with self.subTest(region=name):
                native, padded, one_mm = (volumes[g][name] for g in ("native", "padded", "one_mm"))
                self.assertGreater(one_mm, 0.0)
                self.assertAlmostEqual(native / one_mm, 1.0, delta=0.15)
                self.assertAlmostEqual(padded / one_mm, 1.0, delta=0.15)

    def test_intracranial_region_holds_brain_and_csf(self):
        # The skull holds the brain and its CSF: an adult's brain fills 85 to
        # 92 % of it, on every grid.
        brain_ml = self.truth["native_brain_voxels"] * self.truth["native_voxel_ml"]
        for grid, volumes in self.truth["parcellation_ml"].items():
            with self.subTest(grid=grid):
                self.assertGreater(volumes["intracranial"], brain_ml)
                self.assertGreaterEqual(volumes["whole_brain"] / volumes["intracranial"], 0.85)
                self.assertLessEqual(volumes["whole_brain"] / volumes["intracranial"], 0.92)
        labels = np.asarray(nib.load(str(KIT / masks.APARC_ASEG)).dataobj)
        inside = np.asarray(nib.load(str(KIT / masks.BRAIN_MASK)).dataobj) == 1
        whole_brain = np.isin(labels, brain_truth.WHOLE_BRAIN_LABELS)
        self.assertGreater(inside[whole_brain].mean(), 0.99, "whole brain outside the intracranial mask")


if __name__ == "__main__":
    unittest.main()
