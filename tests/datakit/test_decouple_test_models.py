"""Checks of the test decoupling models: listed in the manifest, on the
decoupling contract's names, and built so that their expected values are exact
in float32."""

import json
import os
import pathlib
import unittest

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


if __name__ == "__main__":
    unittest.main()
