"""Test decoupling models: the input/output contract of the real ones with
outputs whose values are known, so that a test can tell axis order, output
order, ensemble averaging and size checks apart.

- position: "stripped_AD_images_cal" holds 10000x + 100y + z at voxel
  (x, y, z) (exact in float32), "stripped_component_cal" is the input,
  "AD_prob_map_cal" twice the input, "AD_prob" 0.25 and "ADAD_scores_cal" the
  input voxel (80, 70, 40), which reads differently in any other axis order.
- constant (big / one): every output a fixed power-of-two multiple of one
  value; 2**24 and 1 make float sums depend on the order of the ensemble.
- short output: the contract's names, but 8x8x8 maps.
- wrong input: the position model with its input named "image".
"""

from .decouple_models import ADNI_GRID, MAP_OUTPUTS, SCALAR_OUTPUTS
from .onnx_build import Graph, float_info

SCORE_VOXEL = (80, 70, 40)
POSITION_PROBABILITY = 0.25
# Per output (contract order), the multiple of the constant model's value.
CONSTANT_SCALES = (1.0, 2.0, 4.0, 0.5, 0.25)
CONSTANT_BIG = float(2 ** 24)
CONSTANT_ONE = 1.0
SHORT_MAP = (8, 8, 8)

MODELS = {
    "models/testing/decouple_position.onnx": "test decoupling model: map 10000x+100y+z, score = PET(80,70,40)",
    "models/testing/decouple_constant_big.onnx": "test decoupling model: every output a multiple of 2^24",
    "models/testing/decouple_constant_one.onnx": "test decoupling model: every output a multiple of 1",
    "models/testing/decouple_short_output.onnx": "test decoupling model: 8x8x8 maps",
    "models/testing/decouple_wrong_input.onnx": "test decoupling model: position model, input named image",
}


def _outputs(map_shape=ADNI_GRID):
    return ([float_info(name, [1, 1, *map_shape]) for name in MAP_OUTPUTS] +
            [float_info(name, [1]) for name in SCALAR_OUTPUTS])


def _axis(g, length, weight, axis):
    shape = [1, 1, 1, 1, 1]
    shape[2 + axis] = length
    ramp = g.node("Range", [g.const(0.0), g.const(float(length)), g.const(1.0)])
    return g.node("Reshape", [g.node("Mul", [ramp, g.const(weight)]), g.ints(shape)])


def position(input_name="PET"):
    g = Graph()
    x, y, z = (_axis(g, n, w, axis) for axis, (n, w) in enumerate(zip(ADNI_GRID, (10000.0, 100.0, 1.0))))
    g.node("Add", [g.node("Add", [x, y]), z], "stripped_AD_images_cal")
    g.node("Identity", [input_name], "stripped_component_cal")
    g.node("Mul", [input_name, g.const(2.0)], "AD_prob_map_cal")
    g.node("Identity", [g.const([POSITION_PROBABILITY])], "AD_prob")
    start = list(SCORE_VOXEL)
    voxel = g.node("Slice", [input_name, g.ints(start), g.ints([s + 1 for s in start]), g.ints([2, 3, 4])])
    g.node("Reshape", [voxel, g.ints([1])], "ADAD_scores_cal")
    return g.model([float_info(input_name, [1, 1, *ADNI_GRID])], _outputs(), "decouple_position")


def constant(value):
    g = Graph()
    names = MAP_OUTPUTS + SCALAR_OUTPUTS
    for name, scale in zip(names, CONSTANT_SCALES):
        if name in MAP_OUTPUTS:
            g.node("Expand", [g.const([value * scale]), g.node("Shape", ["PET"])], name)
        else:
            g.node("Identity", [g.const([value * scale])], name)
    return g.model([float_info("PET", [1, 1, *ADNI_GRID])], _outputs(), "decouple_constant")


def short_output():
    g = Graph()
    corner = g.node("Slice", ["PET", g.ints([0, 0, 0]), g.ints(list(SHORT_MAP)), g.ints([2, 3, 4])])
    for name in MAP_OUTPUTS:
        g.node("Identity", [corner], name)
    for name in SCALAR_OUTPUTS:
        g.node("Identity", [g.const([0.5])], name)
    return g.model([float_info("PET", [1, 1, *ADNI_GRID])], _outputs(SHORT_MAP), "decouple_short_output")


def build():
    """The test models by kit path."""
    models = {
        "models/testing/decouple_position.onnx": position(),
        "models/testing/decouple_constant_big.onnx": constant(CONSTANT_BIG),
        "models/testing/decouple_constant_one.onnx": constant(CONSTANT_ONE),
        "models/testing/decouple_short_output.onnx": short_output(),
        "models/testing/decouple_wrong_input.onnx": position("image"),
    }
    return {path: (model, MODELS[path]) for path, model in models.items()}
