"""Checks of the test decoupling models: listed in the manifest, on the
decoupling contract's names, built so that their expected values are exact
in float32, and what "adad" writes with the position-coded one as nibabel
reads it."""

import json
import os
import pathlib
import subprocess
import tempfile
import unittest

import nibabel as nib
import numpy as np
import onnx

from datakit import decouple_models, decouple_test_models as kit

KIT = pathlib.Path(os.environ.get("RIDIZOVE_RUNTIME_DIR", "build/bin"))
CONTRACT_OUTPUTS = list(decouple_models.MAP_OUTPUTS + decouple_models.SCALAR_OUTPUTS)


class DecoupleTestModelsTest(unittest.TestCase):
    def test_models_are_listed_and_keep_the_output_contract(self):
        manifest = json.loads((KIT / "datakit_manifest.json").read_text())
        for relative in kit.MODELS:
            with self.subTest(model=relative):
                self.assertIn(relative, manifest)
                model = onnx.load(str(KIT / relative))
                self.assertEqual([o.name for o in model.graph.output], CONTRACT_OUTPUTS)
                expected_input = "image" if "wrong_input" in relative else "PET"
                self.assertEqual([i.name for i in model.graph.input], [expected_input])

    def test_position_code_and_constants_are_exact_in_float32(self):
        largest = 10000 * 159 + 100 * 159 + 95
        self.assertLess(largest, 2 ** 24)
        # The score voxel reads another voxel when the axes are taken in the
        # opposite order.
        x, y, z = kit.SCORE_VOXEL
        nx, ny, nz = decouple_models.ADNI_GRID
        flat = (x * ny + y) * nz + z
        self.assertNotEqual((flat % nx, flat // nx % ny, flat // (nx * ny)), kit.SCORE_VOXEL)
        for scale in kit.CONSTANT_SCALES:
            mantissa = abs(scale)
            while mantissa >= 2:
                mantissa /= 2
            while mantissa < 1:
                mantissa *= 2
            self.assertEqual(mantissa, 1.0, "scales must be powers of two")



class PositionModelRunTest(unittest.TestCase):
    """"adad" with the position-coded model, read back with nibabel: an
    independent reader sees the voxel numbering at the voxel it names."""

    def test_maps_read_back_with_their_voxel_numbers(self):
        config = (
            '[models]\nabeta_decoupler = "models/testing/decouple_position.onnx"\n'
            '[templates]\nadni_pet_core = "nii/ADNI_empty.nii"\n'
            '[masks]\ncerebral_gray = "nii/voi_CerebGry_2mm.nii"\n'
            '[adad_abeta.tracers.A]\nslope = 2\nintercept = 1\n[adad_abeta.tracers.B]\nintercept = 3\n')
        with tempfile.TemporaryDirectory() as scratch:
            scratch = pathlib.Path(scratch)
            (scratch / "adad.toml").write_text(config)
            run = subprocess.run(
                [str(KIT / "RIDIzove"), "adad", "--input", str(KIT / "demo/amyloid_positive_template_noiseless.nii.gz"),
                 "--output", str(scratch / "p.nii.gz"), "--config", str(scratch / "adad.toml"),
                 "--skip-normalization"], capture_output=True, text=True, timeout=300)
            self.assertEqual(run.returncode, 0, run.stderr)
            adni = np.asarray(nib.load(str(scratch / "p.nii.gz")).dataobj)
            numbered = nib.load(str(scratch / "p_stripped_image.nii.gz"))
            x, y, z = np.indices(adni.shape)
            np.testing.assert_array_equal(np.asarray(numbered.dataobj), 10000 * x + 100 * y + z)
            np.testing.assert_allclose(numbered.affine, nib.load(str(scratch / "p.nii.gz")).affine)
            np.testing.assert_array_equal(np.asarray(nib.load(str(scratch / "p_AD_prob_map.nii.gz")).dataobj),
                                          2 * adni)
            score = float(adni[kit.SCORE_VOXEL])
            self.assertIn(f"ADAD score: {score:.6g}\n", run.stdout)
            self.assertIn(f"  A: {np.float32(2) * np.float32(score) + np.float32(1):.6g}\n  AD_probability: 25\n"
                          "  B: 3\n", run.stdout)
            self.assertNotIn("ADAD_score", run.stdout)


if __name__ == "__main__":
    unittest.main()
