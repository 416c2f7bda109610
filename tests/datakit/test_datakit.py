"""Checks of the generated data kit: files at the built-in paths, grids,
masks, atlas labels and the truth of the demo images."""

import json
import os
import pathlib
import struct
import subprocess
import sys
import unittest

import nibabel as nib
import numpy as np

from datakit import demo, grids

KIT = pathlib.Path(os.environ.get("RIDIZOVE_RUNTIME_DIR", "build/bin"))
THREAD_VARIABLES = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS")

# The program's built-in model, template and mask locations.
BUILT_IN_PATHS = [
    "models/registration/rigid.onnx",
    "models/registration/affine_voxelmorph.onnx",
    "models/decouple/abeta.onnx",
    "models/decouple/tau.onnx",
    "nii/ADNI_empty.nii",
    "nii/paddedTemplate.nii",
    "assets/nii/abeta_load/NS_AV45.nii.gz",
    "assets/nii/abeta_load/K_AV45.nii.gz",
    "nii/voi_CerebGry_2mm.nii",
    "nii/voi_ctx_2mm.nii",
    "nii/voi_WhlCbl_2mm.nii",
    "nii/CenTauR.nii",
    "nii/voi_CerebGry_tau_2mm.nii",
    "assets/nii/DAT/DAT_Occipital_Ref.nii",
    "nii/padded_brain_mask.nii.gz",
    "nii/adni_regions/padded_aparc_aseg.nii.gz",
    "assets/nii/centaurz/Mesial_CenTauR.nii.gz",
    "assets/nii/centaurz/Meta_CenTauR.nii.gz",
    "assets/nii/centaurz/TP_CenTauR.nii.gz",
    "assets/nii/centaurz/Frontal_CenTauR.nii.gz",
] + [f"assets/nii/fill_states/fs_{t}_{k}.nii.gz" for t in ("FBP", "FDG", "FTP") for k in ("mean", "std")] + [
    "assets/nii/fill_states/fs_FBP_meta_roi.nii",
    "assets/nii/fill_states/fs_FDG_meta_roi.nii",
    "assets/nii/CenTauR.nii",
]
CROPPED_MASKS = [
    "nii/voi_CerebGry_2mm.nii", "nii/voi_ctx_2mm.nii", "nii/voi_WhlCbl_2mm.nii", "nii/CenTauR.nii",
    "nii/voi_CerebGry_tau_2mm.nii", "assets/nii/DAT/DAT_Occipital_Ref.nii",
    "assets/nii/centaurz/Mesial_CenTauR.nii.gz", "assets/nii/centaurz/Meta_CenTauR.nii.gz",
    "assets/nii/centaurz/TP_CenTauR.nii.gz", "assets/nii/centaurz/Frontal_CenTauR.nii.gz",
    "assets/nii/fill_states/fs_FBP_meta_roi.nii", "assets/nii/fill_states/fs_FDG_meta_roi.nii",
    "assets/nii/CenTauR.nii",
]
# Labels the brain parcellator looks for.
PARCELLATION_LABELS = [4, 5, 43, 44, 17, 53, 1006, 2006, 1007, 2007, 1015, 2015]


def load(relative):
    image = nib.load(str(KIT / relative))
    return image, np.asarray(image.dataobj)


def mean_in(image, mask):
    return float(np.mean(image[mask == 1], dtype=np.float64))


class FilesAndGridsTest(unittest.TestCase):
    def test_every_built_in_path_and_manifest_entry_exists(self):
        manifest = json.loads((KIT / "datakit_manifest.json").read_text())
        for relative in BUILT_IN_PATHS + sorted(manifest):
            with self.subTest(path=relative):
                self.assertTrue((KIT / relative).is_file())

    def test_grids(self):
        cases = [
            ("nii/paddedTemplate.nii", (96, 128, 96), grids.PADDED_AFFINE),
            ("nii/padded_brain_mask.nii.gz", (96, 128, 96), grids.PADDED_AFFINE),
            ("nii/adni_regions/padded_aparc_aseg.nii.gz", (96, 128, 96), grids.PADDED_AFFINE),
            ("nii/ADNI_empty.nii", (160, 160, 96), grids.ADNI_AFFINE),
            ("assets/nii/abeta_load/K_AV45.nii.gz", (79, 95, 79), grids.CROPPED_AFFINE),
            ("assets/nii/fill_states/fs_FTP_std.nii.gz", (79, 95, 79), grids.CROPPED_AFFINE),
        ]
        for relative, shape, affine in cases:
            with self.subTest(path=relative):
                image, _ = load(relative)
                self.assertEqual(image.shape, shape)
                np.testing.assert_allclose(image.affine, affine)
        self.assertEqual(load("nii/ADNI_empty.nii")[0].header.get_zooms(), (1.5, 1.5, 1.5))

    def test_crop_box_lies_inside_the_padded_grid_and_matches_the_mask_grid(self):
        for start, size, total in zip(grids.CROP_START, grids.CROP_SHAPE, grids.PADDED_SHAPE):
            self.assertGreaterEqual(start, 0)
            self.assertLessEqual(start + size, total)
        # Voxel (0, 0, 0) of a mask is voxel (8, 16, 8) of the padded grid.
        mask, _ = load("nii/voi_ctx_2mm.nii")
        np.testing.assert_allclose(mask.affine @ [0, 0, 0, 1], grids.PADDED_AFFINE @ [8, 16, 8, 1])

    def test_padded_template_covers_the_brain_with_the_crop_box(self):
        _, template = load("nii/paddedTemplate.nii")
        _, brain = load("nii/padded_brain_mask.nii.gz")
        self.assertEqual(set(np.unique(brain)), {0, 1})
        self.assertEqual(int(grids.crop(brain).sum()), int(brain.sum()), "brain outside the crop box")
        self.assertGreater(template[brain == 1].mean(), 5 * template[brain == 0].mean())


class MasksTest(unittest.TestCase):
    def test_masks_hold_zero_and_one_inside_the_brain(self):
        _, brain = load("nii/padded_brain_mask.nii.gz")
        brain = grids.crop(brain)
        for relative in CROPPED_MASKS:
            with self.subTest(path=relative):
                image, mask = load(relative)
                self.assertEqual(image.shape, grids.CROP_SHAPE)
                np.testing.assert_allclose(image.affine, grids.CROPPED_AFFINE)
                self.assertEqual(set(np.unique(mask)), {0, 1})
                self.assertGreater(mask.sum(), 500)
                self.assertGreater((brain[mask == 1] == 1).mean(), 0.95)

    def test_reference_regions_do_not_overlap_the_cortical_target(self):
        _, ctx = load("nii/voi_ctx_2mm.nii")
        for reference in ("nii/voi_WhlCbl_2mm.nii", "nii/voi_CerebGry_2mm.nii", "nii/voi_CerebGry_tau_2mm.nii"):
            with self.subTest(reference=reference):
                _, ref = load(reference)
                self.assertEqual(int(((ctx == 1) & (ref == 1)).sum()), 0)
        _, gray = load("nii/voi_CerebGry_2mm.nii")
        _, whole = load("nii/voi_WhlCbl_2mm.nii")
        self.assertTrue(np.all(whole[gray == 1] == 1), "cerebellar grey matter outside the whole cerebellum")

    def test_atlas_holds_the_parcellation_labels_on_the_right_side(self):
        image, labels = load("nii/adni_regions/padded_aparc_aseg.nii.gz")
        present = set(np.unique(labels).tolist())
        for label in PARCELLATION_LABELS + [2, 41, 8, 47, 16]:
            with self.subTest(label=label):
                self.assertIn(label, present)
                self.assertGreater(int((labels == label).sum()), 20)
        for left, right in ((17, 53), (1006, 2006), (1007, 2007), (1015, 2015), (4, 43)):
            xl = (image.affine @ [np.argwhere(labels == left)[:, 0].mean(), 0, 0, 1])[0]
            xr = (image.affine @ [np.argwhere(labels == right)[:, 0].mean(), 0, 0, 1])[0]
            self.assertLess(xl, 0.0, f"label {left} should lie left (x < 0)")
            self.assertGreater(xr, 0.0, f"label {right} should lie right (x > 0)")


class DemoTruthTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.truth = json.loads((KIT / "demo/truth.json").read_text())
        cls.ctx = load("nii/voi_ctx_2mm.nii")[1]
        cls.whole_cb = load("nii/voi_WhlCbl_2mm.nii")[1]
        cls.cb_gray = load("nii/voi_CerebGry_2mm.nii")[1]

    def test_true_suvr_is_what_the_masks_measure_on_the_noiseless_image(self):
        for case in demo.CASES:
            truth = self.truth["cases"][case]
            with self.subTest(case=case):
                _, noiseless = load(truth["files"]["template_noiseless"])
                _, noisy = load(truth["files"]["template"])
                ctx = mean_in(noiseless, self.ctx)
                self.assertAlmostEqual(ctx / mean_in(noiseless, self.whole_cb), truth["suvr_ctx_whole_cerebellum"],
                                       places=5)
                self.assertAlmostEqual(ctx / mean_in(noiseless, self.cb_gray), truth["suvr_ctx_cerebellar_gray"],
                                       places=5)
                measured = mean_in(noisy, self.ctx) / mean_in(noisy, self.whole_cb)
                self.assertAlmostEqual(measured / truth["suvr_ctx_whole_cerebellum"], 1.0, delta=0.01)
        cases = self.truth["cases"]
        self.assertLess(cases["amyloid_negative"]["suvr_ctx_whole_cerebellum"], 1.2)
        self.assertGreater(cases["amyloid_positive"]["suvr_ctx_whole_cerebellum"], 1.5)
        self.assertAlmostEqual(cases["amyloid_positive"]["abeta_load"]["Abeta_load"], 1.0, places=3)
        self.assertAlmostEqual(cases["amyloid_negative"]["abeta_load"]["Abeta_load"], 0.0, places=3)

    def test_tau_truth_is_what_the_centaur_masks_measure(self):
        truth = self.truth["cases"][demo.TAU_CASE]
        _, noiseless = load(truth["files"]["template_noiseless"])
        reference = mean_in(noiseless, load("nii/voi_CerebGry_tau_2mm.nii")[1])
        self.assertAlmostEqual(mean_in(noiseless, load("nii/CenTauR.nii")[1]) / reference, truth["suvr_centaur"],
                               places=5)
        masks = {"mesial_temporal": "Mesial", "meta_temporal": "Meta", "temporo_parietal": "TP",
                 "frontal": "Frontal"}
        for region, stem in masks.items():
            with self.subTest(region=region):
                mask = load(f"assets/nii/centaurz/{stem}_CenTauR.nii.gz")[1]
                self.assertAlmostEqual(mean_in(noiseless, mask) / reference, truth["suvr_regions"][region], places=5)
        # Braak-like order: mesial temporal highest, frontal lowest.
        suvr = truth["suvr_regions"]
        self.assertGreater(suvr["mesial_temporal"], suvr["temporo_parietal"])
        self.assertGreater(suvr["temporo_parietal"], suvr["frontal"])
        self.assertGreater(suvr["frontal"], 1.0)

    def test_native_copy_is_the_template_image_moved_by_the_recorded_pose(self):
        truth = self.truth["cases"]["amyloid_positive"]
        native_image, native = load(truth["files"]["native"])
        template_image, noiseless = load(truth["files"]["template_noiseless"])
        self.assertEqual(native_image.shape, demo.NATIVE_SHAPE)
        np.testing.assert_allclose(native_image.header.get_zooms(), demo.NATIVE_SPACING, rtol=1e-6)
        to_scanner = np.array(self.truth["native_template_to_scanner_ras"])
        back = grids.resample(native.astype(np.float64), native_image.affine, grids.CROP_SHAPE,
                              template_image.affine, world_to_source=to_scanner)
        brain = self.ctx == 1
        correlation = np.corrcoef(back[brain], noiseless[brain])[0, 1]
        self.assertGreater(correlation, 0.95)
        # Neither the untouched header nor the inverse pose lines the images up.
        for wrong in (None, np.linalg.inv(to_scanner)):
            moved = grids.resample(native.astype(np.float64), native_image.affine, grids.CROP_SHAPE,
                                   template_image.affine, world_to_source=wrong)
            self.assertLess(np.corrcoef(moved[brain], noiseless[brain])[0, 1], 0.7)

    def test_dynamic_frames_move_by_the_recorded_shifts(self):
        dynamic = self.truth["dynamic"]
        image, frames = load(dynamic["file"])
        self.assertEqual(frames.ndim, 4)
        self.assertEqual(frames.shape[3], dynamic["frames"])

        def centre(frame):
            weights = np.where(frame > 0.5 * frame.max(), frame, 0.0)
            index = np.argwhere(weights > 0)
            w = weights[weights > 0]
            return image.affine[:3, :3] @ (index * w[:, None]).sum(0) / w.sum() + image.affine[:3, 3]

        reference = centre(frames[..., 0].astype(np.float64))
        for frame, shift in enumerate(dynamic["head_shift_ras_mm"]):
            with self.subTest(frame=frame):
                moved = centre(frames[..., frame].astype(np.float64)) - reference
                np.testing.assert_allclose(moved, shift, atol=0.3)
        np.testing.assert_allclose(np.array(dynamic["head_shift_lps_mm"])[:, :2],
                                   -np.array(dynamic["head_shift_ras_mm"])[:, :2])


# Every figure of demo/truth.json computed from arrays, on a seeded fixture of
# brain-like size; printed exactly (repr), one per line.
TRUTH_FIGURES_SCRIPT = """
import numpy as np
from datakit import grids, motion, pet, template_metrics, templates

rng = np.random.default_rng(20240531)
shape = (48, 56, 48)
ns, k = rng.uniform(0.0, 1.0, shape), rng.uniform(0.0, 1.0, shape)
image = 1.5 * ns + 0.5 * k + rng.normal(0.0, 0.05, shape)
mask = (rng.uniform(size=shape) < 0.3).astype(np.uint8)
pcs = {templates.ABETA_INDEX.format(kind=kind): rng.normal(size=shape) for kind in ("mean", "pc1", "pc2")}
figures = {
    "Abeta load fit": templates.fit_abeta_load(image, ns, k, mask),
    "Abeta index": templates.abeta_index_value(image, pcs),
    "mean in a mask": pet.mean_in(image, mask),
    "fill-states fraction": template_metrics.fill_states_fraction(image, ns, k + 0.3, mask, 1 - mask, "FBP"),
    "centre of mass": motion.centre_of_mass_lps(image, grids.PADDED_AFFINE).tolist(),
}
for name, value in figures.items():
    print(name, repr(value), sep="\t")
"""


class TruthFiguresTest(unittest.TestCase):
    """The truth the kit writes does not depend on how many threads the linear
    algebra library runs (the count is fixed when numpy loads, so each count
    runs in its own interpreter)."""

    @staticmethod
    def figures(threads):
        env = dict(os.environ, **{name: str(threads) for name in THREAD_VARIABLES})
        run = subprocess.run([sys.executable, "-c", TRUTH_FIGURES_SCRIPT], env=env, capture_output=True, text=True,
                             check=True)
        return dict(line.split("\t") for line in run.stdout.splitlines())

    def test_same_figures_with_one_thread_and_with_every_processor(self):
        single = self.figures(1)
        many = self.figures(max(2, len(os.sched_getaffinity(0))))
        self.assertEqual(len(single), 5)
        for name, value in single.items():
            with self.subTest(name):
                self.assertEqual(many[name], value)


class SmallNiftiTest(unittest.TestCase):
    def test_headers_and_values(self):
        for relative, header_size, shape in (
                (demo.SMALL_NIFTI1, 348, demo.SMALL_SHAPE),
                (demo.SMALL_NIFTI2, 540, demo.SMALL_SHAPE),
                (demo.SMALL_NIFTI2_4D, 540, demo.SMALL_SHAPE_4D)):
            with self.subTest(path=relative):
                image, data = load(relative)
                raw = nib.openers.Opener(str(KIT / relative)).read(4)
                self.assertEqual(struct.unpack("<i", raw)[0], header_size)
                self.assertEqual(data.shape, shape)
                self.assertEqual(float(data[1, 2, 3, ...].ravel()[0]), 123.0)
                if len(shape) == 4:
                    self.assertEqual(float(data[3, 4, 5, 2]), 2345.0)
                np.testing.assert_allclose(image.affine, demo.SMALL_AFFINE)


if __name__ == "__main__":
    unittest.main()
