"""Stand-in registration models honouring the rigid and affine VoxelMorph contracts.

Tensors are [1, C, X, Y, Z] (z fastest). GridSample's last grid component
indexes the last tensor axis, so grids are stacked as (z, y, x).
"""

import numpy as np

from . import silhouette_affine as sa
from .onnx_build import Graph, float_info

RIGID_GRID = 64
PADDED = sa.PADDED
VM_INPUTS = ("input", "template", "input_raw")


def _axis_index(g, n, axis):
    """Voxel index along one of the three spatial axes, shaped to broadcast."""
    shape = [1, 1, 1]
    shape[axis] = n
    return g.const(np.arange(n, dtype=np.float32).reshape(shape))


def _scalar_to_vec(g, scalar):
    return g.node("Reshape", [scalar, g.ints([1])])


def _centroid(g, weights, shape):
    """Intensity centroid (three scalars, voxel indices) and the weight sum."""
    total = g.node("ReduceSum", [weights], keepdims=0)
    centre = []
    for axis, n in enumerate(shape):
        moment = g.node("ReduceSum", [g.node("Mul", [weights, _axis_index(g, n, axis)])], keepdims=0)
        centre.append(g.node("Div", [moment, total]))
    return centre, total


def _vm_inputs(with_template_image=True):
    inputs = [float_info(name, [1, 1, *PADDED]) for name in VM_INPUTS]
    if with_template_image:
        inputs.append(float_info("template_image", [1, "C", *PADDED]))
    return inputs


def _vm_outputs(with_inverse=True, inverse_channels="C"):
    outputs = [float_info("warped", [1, 1, *PADDED])]
    if with_inverse:
        outputs.append(float_info("inverse_warped", [1, inverse_channels, *PADDED]))
    return outputs


def rigid_centroid():
    """"ac" = intensity centroid of the 64^3 input as a fraction of the grid; fixed axes."""
    g = Graph()
    shape = (RIGID_GRID,) * 3
    weights = g.node("Relu", ["image"])
    centre, _ = _centroid(g, weights, shape)
    stacked = g.node("Concat", [_scalar_to_vec(g, c) for c in centre], axis=0)
    fraction = g.node("Mul", [stacked, g.const(1.0 / RIGID_GRID)])
    g.node("Reshape", [fraction, g.ints([1, 3])], "ac")
    g.node("Identity", [g.const([[0.0, 1.0, 0.0]])], "pa")
    g.node("Identity", [g.const([[0.0, 0.0, 1.0]])], "is")
    return g.model([float_info("image", [1, 1, *shape])],
                   [float_info(name, [1, 3]) for name in ("ac", "pa", "is")], "rigid_centroid",
                   "Stand-in rigid model: ac = intensity centroid, pa = +y, is = +z (voxel axes).")


def rigid_constant(ac=(0.5, 0.5, 0.5), pa=(0.0, 1.0, 0.0), is_=(0.0, 0.0, 1.0)):
    """Answers fixed values whatever the input: for exact tests."""
    g = Graph()
    for name, value in (("ac", ac), ("pa", pa), ("is", is_)):
        g.node("Identity", [g.const([list(value)])], name)
    return g.model([float_info("image", [1, 1, RIGID_GRID, RIGID_GRID, RIGID_GRID])],
                   [float_info(name, [1, 3]) for name in ("ac", "pa", "is")], "rigid_constant")


def affine_voxelmorph_silhouette():
    """"warped": input_raw moved onto the template by the affine that lays the input's
    head silhouette onto the template's; "inverse_warped": template_image channels
    moved back by its exact inverse."""
    g = Graph()
    linear, shift, centre = sa.fit(g, "input", "template")
    sa.sample(g, "input_raw", sa.sampling_grid(g, linear, shift, centre), "warped")
    inverse, inverse_shift = sa.inverse_affine(g, linear, shift)
    sa.sample(g, "template_image", sa.sampling_grid(g, inverse, inverse_shift, centre), "inverse_warped")
    return g.model(_vm_inputs(), _vm_outputs(), "affine_voxelmorph_silhouette",
                   "Stand-in affine VoxelMorph: affine fitted to the head silhouettes, applied with GridSample.")


def affine_voxelmorph_identity(with_template_image=True, with_inverse=True, collapse_inverse=False):
    """"warped" = input_raw and "inverse_warped" = template_image, unchanged.

    The switches build the variants for the engine's capability checks: no
    template_image input, no inverse_warped output, or an inverse_warped that
    collapses the channels into one (a channel-count mismatch).
    """
    g = Graph()
    g.node("Identity", ["input_raw"], "warped")
    if with_inverse:
        source = "template_image" if with_template_image else "template"
        if collapse_inverse:
            g.node("ReduceSum", [source, g.ints([1])], "inverse_warped", keepdims=1)
        else:
            g.node("Identity", [source], "inverse_warped")
    channels = 1 if collapse_inverse or not with_template_image else "C"
    return g.model(_vm_inputs(with_template_image), _vm_outputs(with_inverse, channels),
                   "affine_voxelmorph_identity")


def affine_voxelmorph_benchmark(seed=20240611):
    """A network the size of a real affine VoxelMorph: a 3-D convolution encoder over
    the input/template pair regressing a 3x4 affine that GridSample applies.
    Its weights are random but fixed; it only measures inference cost."""
    rng = np.random.default_rng(seed)
    g = Graph()
    x = g.node("Concat", ["input", "template"], axis=1)
    channels = [2, 16, 32, 32, 32, 32, 32]
    size = list(PADDED)
    for layer in range(len(channels) - 1):
        cin, cout = channels[layer], channels[layer + 1]
        stride = 1 if layer == 0 else 2
        w = rng.normal(0.0, np.sqrt(2.0 / (27 * cin)), (cout, cin, 3, 3, 3)).astype(np.float32)
        x = g.node("Conv", [x, g.const(w), g.const(np.zeros(cout, np.float32))], kernel_shape=[3, 3, 3],
                   pads=[1] * 6, strides=[stride] * 3)
        x = g.node("LeakyRelu", [x], alpha=0.2)
        if stride == 2:
            size = [(s + 1) // 2 for s in size]
    features = channels[-1] * int(np.prod(size))
    flat = g.node("Flatten", [x], axis=1)
    dense = rng.normal(0.0, 1.0 / np.sqrt(features), (features, 12)).astype(np.float32)
    params = g.node("Gemm", [flat, g.const(dense), g.const(np.zeros(12, np.float32))])
    # A small correction around the identity in GridSample's normalised coordinates.
    small = g.node("Mul", [g.node("Tanh", [params]), g.const(0.01)])
    identity = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]], np.float32).reshape(1, 12)
    matrix = g.node("Reshape", [g.node("Add", [small, g.const(identity)]), g.ints([3, 4])])
    # Homogeneous normalised coordinates (w, h, d, 1) of every output voxel.
    parts = []
    for axis in (2, 1, 0):
        n = PADDED[axis]
        line = np.linspace(-1.0, 1.0, n, dtype=np.float32).reshape([n if k == axis else 1 for k in range(3)])
        parts.append(g.node("Unsqueeze", [g.node("Expand", [g.const(line), g.ints(list(PADDED))]), g.ints([3])]))
    parts.append(g.node("Expand", [g.const(np.ones((1, 1, 1, 1), np.float32)), g.ints([*PADDED, 1])]))
    homogeneous = g.node("Concat", parts, axis=3)
    grid = g.node("MatMul", [homogeneous, g.node("Transpose", [matrix], perm=[1, 0])])
    sa.sample(g, "input_raw", g.node("Unsqueeze", [grid, g.ints([0])]), "warped")
    return g.model(_vm_inputs(with_template_image=False), _vm_outputs(with_inverse=False),
                   "affine_voxelmorph_benchmark")
