"""Checks of the native truth masks that face removal is measured against."""

import json
import os
import pathlib
import unittest

import nibabel as nib
import numpy as np

from datakit import defacing, demo, grids

KIT = pathlib.Path(os.environ.get("RIDIZOVE_RUNTIME_DIR", "build/bin"))


def load(relative):
    image = nib.load(str(KIT / relative))
    return image, np.asarray(image.dataobj)


class NativeTruthMasksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.truth = json.loads((KIT / demo.TRUTH_FILE).read_text())["native_masks"]
        cls.brain_image, cls.brain = load(defacing.BRAIN_FILE)
        cls.face_image, cls.face = load(defacing.FACE_FILE)

    def test_masks_lie_on_the_native_grid_and_match_their_counts(self):
        for image, mask, count in ((self.brain_image, self.brain, "brain_voxels"),
                                   (self.face_image, self.face, "face_voxels")):
            self.assertEqual(image.shape, demo.NATIVE_SHAPE)
            np.testing.assert_allclose(image.affine, demo.native_affine())
            self.assertEqual(mask.dtype, np.uint8)
            self.assertEqual(set(np.unique(mask)), {0, 1})
            self.assertEqual(int(mask.sum()), self.truth[count])
        self.assertFalse(np.any(self.brain & self.face), "brain and face overlap")
        self.assertGreater(self.truth["face_voxels"], 1000)

    def test_face_lies_beyond_the_cut_in_front_of_and_below_the_brain(self):
        scanner_to_template = np.linalg.inv(demo.template_to_scanner())
        points = grids.voxel_points(demo.NATIVE_SHAPE, demo.native_affine())
        template = scanner_to_template[:3, :3] @ points + scanner_to_template[:3, 3:4]
        along = np.array(self.truth["plane_normal_ras"]) @ template
        face = self.face.reshape(-1) == 1
        brain = self.brain.reshape(-1) == 1
        # Up to half a native voxel of partial volume at the plane.
        self.assertGreater(along[face].min(), self.truth["cut_position_mm"] - 2.5)
        self.assertLess(along[brain].max(), self.truth["cut_position_mm"] - self.truth["margin_mm"] + 2.5)
        self.assertGreater(template[1, face].mean(), template[1, brain].max() - 20.0, "face is anterior")
        self.assertLess(template[2, face].mean(), template[2, brain].mean(), "face is inferior")

    def test_demo_images_show_the_face(self):
        _, native = load(demo.NATIVE_FILE.format(case="amyloid_positive"))
        _, dynamic = load(demo.DYNAMIC_FILE)
        for image in (native, dynamic[..., 0]):
            self.assertGreater(float(image[self.face == 1].mean()), 0.1)
            self.assertGreater(float(image[self.brain == 1].mean()), 2 * float(image[self.face == 1].mean()))


if __name__ == "__main__":
    unittest.main()
