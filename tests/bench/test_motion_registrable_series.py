"""Series of the motion bench through the program.

The short axial field over the top of the kit's head whose uptake changes
between frames, noise-free: with the slope the image library takes from a copy
smoothed across the short field, its frames slid up to 47.9 mm along z; with
the slope from neighbouring voxels they come out within 0.9 mm.

A noisy crop of 32 mm at the side of the head (13 voxels of 2.5 mm a side, 30
counts per SUV per cubic mm, uptake changing between frames), where elastix
gives no answer: registered from both starts, a frame came out 9.9 mm off;
registered the other way, frame 0 onto the frame, it comes out 9.7 mm from that
answer, and the series is refused."""

import os
import pathlib
import sys
import tempfile
import unittest

import nibabel as nib
import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))
import elastix_motion_compare as compare  # noqa: E402
import motion_registrable_series as bench  # noqa: E402
from datakit import motion  # noqa: E402


class ShortAxialFieldOverTheTop(unittest.TestCase):
    def test_frames_come_out_within_a_voxel_edge(self):
        binary = pathlib.Path(os.environ["RIDIZOVE_RUNTIME_DIR"]) / "RIDIzove"
        shape, spacing = (128, 128, 24), (2.0, 2.0, 10.0 / 3.0)
        with tempfile.TemporaryDirectory() as folder:
            work = pathlib.Path(folder)
            head, head_affine = bench.source_head(work)
            uptakes, motions = bench.uptake_draws(1)
            affine = bench.grid(shape, spacing, bench.HEAD_CENTRE + np.array(bench.TOP))
            data, truth = bench.make_series(head, head_affine, shape, affine, False, bench.NOISE_SEED + 1, motions,
                                            uptakes, bench.source_tissues(work))
            series = work / "series.nii.gz"
            nib.save(nib.Nifti1Image(data, affine), str(series))
            found = bench.run_ridizove(binary, series, work, motion.centre_of_mass_lps(data[..., 0], affine))
            self.assertNotIsInstance(found, str, found)
            errors = compare.corner_errors(truth, found)
            self.assertLessEqual(max(errors), max(spacing), errors)



class NoisyCropAtTheSide(unittest.TestCase):
    def test_refused_or_within_a_voxel_edge(self):
        binary = pathlib.Path(os.environ["RIDIZOVE_RUNTIME_DIR"]) / "RIDIzove"
        (kind, shape, spacing, centre, _, draw, counts), = [
            case for case in bench.edge_cases() if case[0] == "edge crop 32 mm, side, 30 counts" and case[2][0] == 2.5]
        with tempfile.TemporaryDirectory() as folder:
            work = pathlib.Path(folder)
            head, head_affine = bench.source_head(work)
            uptakes, motions = bench.uptake_draws(draw, bench.EDGE_FRAMES)
            affine = bench.grid(shape, spacing, centre)
            data, truth = bench.make_series(head, head_affine, shape, affine, True, bench.NOISE_SEED + draw, motions,
                                            uptakes, bench.source_tissues(work), counts)
            series = work / "series.nii.gz"
            nib.save(nib.Nifti1Image(data, affine), str(series))
            found = bench.run_ridizove(binary, series, work, motion.centre_of_mass_lps(data[..., 0], affine))
            if isinstance(found, str):
                self.assertRegex(found, r"Motion correction of frame \d+ failed: .*: " + str(series) + "$")
                return
            errors = compare.corner_errors(truth, found)
            self.assertLessEqual(max(errors), max(spacing), errors)


if __name__ == "__main__":
    unittest.main()
