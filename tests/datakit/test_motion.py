"""Checks of the data kit's series with known head motion: files, grids,
header forms and that each frame really is frame 0 moved by its truth."""

import json
import os
import pathlib
import unittest

import nibabel as nib
import numpy as np

from datakit import grids, motion

KIT = pathlib.Path(os.environ.get("RIDIZOVE_RUNTIME_DIR", "build/bin"))
FILES = (motion.SERIES_FILE, motion.NIFTI2_FILE, motion.BIG_ENDIAN_FILE, motion.OTHER_HEAD_FILE)


def first_bytes(path, count):
    import gzip
    opener = gzip.open if str(path).endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read(count)


class MotionSeriesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.truth = json.loads((KIT / "demo/truth.json").read_text())["motion"]

    def test_grids_are_large_enough_to_register(self):
        for name in FILES:
            image = nib.load(str(KIT / name))
            self.assertEqual(len(image.shape), 4, name)
            self.assertTrue(all(n >= 32 for n in image.shape[:3]), name)
            self.assertEqual(image.shape[3], self.truth[name]["frames"], name)

    def test_header_forms(self):
        self.assertEqual(int.from_bytes(first_bytes(KIT / motion.NIFTI2_FILE, 4), "little"), 540)
        self.assertEqual(int.from_bytes(first_bytes(KIT / motion.BIG_ENDIAN_FILE, 4), "big"), 348)
        a = np.asarray(nib.load(str(KIT / motion.NIFTI2_FILE)).dataobj)
        b = np.asarray(nib.load(str(KIT / motion.BIG_ENDIAN_FILE)).dataobj)
        np.testing.assert_array_equal(a, b)

    def test_truth_tables_match_the_truth(self):
        for name in FILES:
            truth = self.truth[name]
            lines = (KIT / truth["truth_table"]).read_text().splitlines()
            self.assertEqual(lines[0], "frame\ttx\tty\ttz\trx\try\trz")
            self.assertEqual(lines[1], "0\t0\t0\t0\t0\t0\t0")
            self.assertEqual(len(lines), truth["frames"] + 1)
            for row, line in zip(truth["rows"], lines[1:]):
                values = [float(v) for v in line.split("\t")]
                self.assertEqual(values[0], row["frame"])
                np.testing.assert_allclose(values[1:4], row["translation_lps_mm"])
                np.testing.assert_allclose(values[4:7], row["angles_rad"])

    def test_series_has_zero_motion_translation_only_and_rotated_frames(self):
        rows = self.truth[motion.SERIES_FILE]["rows"]
        kinds = [(any(r["angles_rad"]), any(r["translation_lps_mm"])) for r in rows[1:]]
        self.assertIn((False, False), kinds)
        self.assertIn((False, True), kinds)
        self.assertIn((True, True), kinds)

    def test_still_frames_exact_copies_and_moves_within_four_mm_and_four_degrees(self):
        """Besides moved frames, the other head's series and the small copies
        hold a frame that did not move (fresh noise) and an exact copy of
        frame 0; every move stays within 4 mm and 4 degrees."""
        for name in (motion.OTHER_HEAD_FILE, motion.NIFTI2_FILE):
            data = np.asarray(nib.load(str(KIT / name)).dataobj)
            rows = self.truth[name]["rows"]
            copies = [t for t in range(1, data.shape[3]) if np.array_equal(data[..., t], data[..., 0])]
            still = [t for t, r in enumerate(rows) if t > 0 and not any(r["angles_rad"])
                     and not any(r["translation_lps_mm"])]
            self.assertEqual(len(copies), 1, name)
            self.assertEqual(len(still), 2, name)  # the copy and a frame with its own noise
            for m, r in zip(self.truth[name]["motion_lps"], rows):
                angle = np.degrees(np.arccos(np.clip((np.trace(np.array(m)[:3, :3]) - 1) / 2, -1, 1)))
                self.assertLessEqual(angle, 4.0 + 1e-9, name)
                self.assertLessEqual(np.linalg.norm(r["translation_lps_mm"]), 4.0, name)
        mixed = [r for r in self.truth[motion.OTHER_HEAD_FILE]["rows"] if np.count_nonzero(r["angles_rad"]) > 1]
        self.assertGreaterEqual(len(mixed), 2)

    def test_each_frame_is_frame_zero_moved_by_its_truth(self):
        """Frame 0 carried by the truth explains frame i far better than
        frame 0 left in place (for moved frames), in the LPS convention."""
        for name in (motion.NIFTI2_FILE, motion.SERIES_FILE, motion.OTHER_HEAD_FILE):
            image = nib.load(str(KIT / name))
            data = np.asarray(image.dataobj, dtype=np.float64)
            affine = image.affine
            frame0 = data[..., 0]
            centre = np.array(self.truth[name]["centre_of_mass_lps_mm"])
            np.testing.assert_allclose(centre, motion.centre_of_mass_lps(frame0, affine), atol=1e-3)
            inner = tuple(slice(n // 6, n - n // 6) for n in frame0.shape)
            for t, matrix in enumerate(self.truth[name]["motion_lps"]):
                if t == 0:
                    continue
                m = np.array(matrix)
                to_frame0 = motion.LPS @ np.linalg.inv(m) @ motion.LPS
                predicted = grids.resample(frame0, affine, frame0.shape, affine, world_to_source=to_frame0)
                moved = np.sqrt(np.mean((data[..., t] - predicted)[inner] ** 2))
                still = np.sqrt(np.mean((data[..., t] - frame0)[inner] ** 2))
                if np.allclose(m, np.eye(4)):
                    self.assertAlmostEqual(moved, still, places=6)
                else:
                    self.assertLess(moved, 0.8 * still, f"{name} frame {t}")


if __name__ == "__main__":
    unittest.main()
