"""Graph pieces of the stand-in affine VoxelMorph: a full affine (rotation, scale,
shear and shift) that lays the input's head silhouette onto the template's.

The silhouette of a PET image is its uptake divided by the level of the head's
non-brain tissue (the lowest plateau of the histogram) and capped at 1, so the
head's edge sits where the tissue ends whatever the tracer's brain pattern.
Starting from the centroid shift, Gauss-Newton steps (inverse compositional,
the template side fixed) fit the 12 affine parameters to the silhouettes.

Voxel indices p = (x, y, z) of the padded grid; the affine is
q = A (p - c) + c + b: template voxel p shows input voxel q, c being the
template silhouette's centroid. Tensors are [1, C, X, Y, Z] (z fastest), and
GridSample's last grid component indexes the last axis, so grids hold (z, y, x).
"""

import numpy as np

PADDED = (96, 128, 96)
VOXELS = int(np.prod(PADDED))
# Histogram of the head level: bins over this range of the image's maximum,
# counted on every second voxel along each axis.
LEVEL_RANGE = (0.05, 0.65)
LEVEL_BINS = 40
GAUSS_NEWTON_STEPS = 4
# Newton-Schulz steps for the inverse of the normal matrix (quadratic convergence).
INVERSE_STEPS = 16
TINY = 1e-12


def _scalar(g, tensor):
    return g.node("Reshape", [tensor, g.ints([])])


def head_level(g, volume):
    """Uptake of the head's non-brain tissue: the histogram's tallest bin,
    refined by a parabola through it and its neighbours."""
    top = g.node("Max", [g.node("ReduceMax", [volume], keepdims=0), g.const(TINY)])
    sparse = g.node("Slice", [volume, g.ints([0, 0, 0]), g.ints(list(PADDED)), g.ints([2, 3, 4]), g.ints([2, 2, 2])])
    ratio = g.node("Reshape", [g.node("Div", [sparse, top]), g.ints([-1, 1])])
    lo, hi = LEVEL_RANGE
    edges = g.const(np.linspace(lo, hi, LEVEL_BINS + 1, dtype=np.float32))
    at_least = g.node("ReduceSum", [g.node("Cast", [g.node("GreaterOrEqual", [ratio, edges])], to=1), g.ints([0])],
                      keepdims=0)
    # Bin k holds the voxels at or above edge k less those at or above edge k + 1.
    difference = np.eye(LEVEL_BINS + 1, LEVEL_BINS) - np.eye(LEVEL_BINS + 1, LEVEL_BINS, -1)
    counts = g.node("MatMul", [at_least, g.const(difference)])
    peak = g.node("ArgMax", [counts], axis=0, keepdims=1)
    bordered = g.node("Concat", [g.const([0.0]), counts, g.const([0.0])], axis=0)
    around = g.node("Gather", [bordered, g.node("Add", [peak, g.ints([0, 1, 2])])])
    # Picked by weights rather than three Gathers (see fit()).
    a, b, c = (g.node("ReduceSum", [g.node("Mul", [around, g.const(np.eye(3)[i])])], keepdims=0) for i in range(3))
    curvature = g.node("Min", [g.node("Add", [g.node("Sub", [a, g.node("Add", [b, b])]), c]), g.const(-1e-6)])
    offset = g.node("Clip", [g.node("Div", [g.node("Mul", [g.node("Sub", [a, c]), g.const(0.5)]), curvature]),
                             g.const(-0.5), g.const(0.5)])
    bin_pos = g.node("Add", [g.node("Add", [_scalar(g, g.node("Cast", [peak], to=1)), offset]), g.const(0.5)])
    fraction = g.node("Add", [g.node("Mul", [bin_pos, g.const((hi - lo) / LEVEL_BINS)]), g.const(lo)])
    return g.node("Mul", [fraction, top])


def silhouette(g, volume):
    """Uptake over the head level, capped at 1: [1, 1, X, Y, Z]."""
    level = g.node("Max", [head_level(g, volume), g.const(TINY)])
    return g.node("Min", [g.node("Div", [g.node("Relu", [volume]), level]), g.const(1.0)])


def _line(g, axis, trailing=0):
    """Voxel indices along one axis, shaped to broadcast over [X, Y, Z] (+ trailing axes).

    Grids are built from these lines at run time: a full constant grid would be
    folded by ONNX Runtime when the session opens, which costs half a second.
    """
    n = PADDED[axis]
    shape = [n if k == axis else 1 for k in range(3)] + [1] * trailing
    return g.const(np.arange(n, dtype=np.float32).reshape(shape))


def centroid(g, weights):
    """Weighted mean voxel index: [1, 3]."""
    volume = g.node("Reshape", [weights, g.ints(list(PADDED))])
    total = g.node("Max", [g.node("ReduceSum", [volume], keepdims=0), g.const(TINY)])
    sums = [g.node("ReduceSum", [g.node("Mul", [volume, _line(g, axis)]), g.ints([0, 1, 2])], keepdims=1)
            for axis in range(3)]
    return g.node("Div", [g.node("Reshape", [g.node("Concat", sums, axis=0), g.ints([1, 3])]), total])


def inverse3(g, matrix):
    """Inverse of a 3x3 matrix by cofactors: C[r][c] = m[r+1][c+1] m[r+2][c+2] - m[r+1][c+2] m[r+2][c+1]."""
    m = g.node("Reshape", [matrix, g.ints([9])])

    def entries(dr, dc):
        return g.node("Gather", [m, g.ints([((r + dr) % 3) * 3 + (c + dc) % 3 for r in range(3) for c in range(3)])])

    cofactors = g.node("Sub", [g.node("Mul", [entries(1, 1), entries(2, 2)]),
                               g.node("Mul", [entries(1, 2), entries(2, 1)])])
    row = g.ints([0, 1, 2])
    det = g.node("ReduceSum", [g.node("Mul", [g.node("Gather", [m, row]), g.node("Gather", [cofactors, row])])],
                 keepdims=0)
    adjugate = g.node("Transpose", [g.node("Reshape", [cofactors, g.ints([3, 3])])], perm=[1, 0])
    return g.node("Div", [adjugate, det])


def sampling_grid(g, linear, shift, centre):
    """GridSample grid [1, X, Y, Z, 3] for q = linear (p - centre) + centre + shift."""
    # Column form: q = linear p + (centre + shift - linear centre).
    centre_col = g.node("Transpose", [centre], perm=[1, 0])
    offset = g.node("Sub", [g.node("Add", [centre_col, shift]), g.node("MatMul", [linear, centre_col])])
    affine = g.node("Concat", [linear, offset], axis=1)
    # To GridSample's coordinates (align_corners: -1 and 1 at the first and last voxel), rows (z, y, x).
    factor = np.array([[2.0 / (n - 1)] for n in PADDED], np.float32)
    normalised = g.node("Sub", [g.node("Mul", [affine, g.const(factor)]), g.const([[0, 0, 0, 1.0]])])
    rows = g.node("Transpose", [g.node("Gather", [normalised, g.ints([2, 1, 0])], axis=0)], perm=[1, 0])
    # grid[x, y, z] = x * row 0 + y * row 1 + z * row 2 + row 3 of the (z, y, x) columns.
    grid = g.node("MatMul", [g.const(np.eye(4, dtype=np.float32)[3:]), rows])
    for axis in range(3):
        row = g.node("MatMul", [g.const(np.eye(4, dtype=np.float32)[axis:axis + 1]), rows])
        grid = g.node("Add", [grid, g.node("Mul", [_line(g, axis, trailing=1), row])])
    return g.node("Unsqueeze", [grid, g.ints([0])])


def sample(g, volume, grid, output=None):
    return g.node("GridSample", [volume, grid], output, mode="bilinear", padding_mode="zeros", align_corners=1)


def _gradient(g, volume):
    """Central differences along x, y, z (0 beyond the grid): [3, N]."""
    padded = g.node("Pad", [volume, g.ints([0, 0, 1, 1, 1, 0, 0, 1, 1, 1])])
    parts = []
    for axis in range(3):
        ahead, behind = [1, 1, 1], [1, 1, 1]
        ahead[axis], behind[axis] = 2, 0
        shifted = [g.node("Slice", [padded, g.ints(start), g.ints([s + n for s, n in zip(start, PADDED)]),
                                    g.ints([2, 3, 4])]) for start in (ahead, behind)]
        diff = g.node("Mul", [g.node("Sub", shifted), g.const(0.5)])
        parts.append(g.node("Reshape", [diff, g.ints([1, VOXELS])]))
    return g.node("Concat", parts, axis=0)


def _moments(g, weights, levers):
    """Sums of weights times (p - c, 1) (p - c, 1)^T over the grid: [4, 4] (weights [N] or [1, N])."""
    weighted = g.node("Mul", [levers, weights])
    linear = g.node("Gemm", [weighted, levers], transB=1)
    first = g.node("ReduceSum", [weighted, g.ints([1])], keepdims=1)
    total = g.node("Reshape", [g.node("ReduceSum", [weights], keepdims=0), g.ints([1, 1])])
    return g.node("Concat", [g.node("Concat", [linear, first], axis=1),
                             g.node("Concat", [g.node("Transpose", [first], perm=[1, 0]), total], axis=1)], axis=0)


def _projection(g, gradient, levers, residual):
    """Steepest-descent images times the residual: [12, 1], parameter 4a + k being
    A[a][k] (k < 3) or b[a] (k = 3)."""
    weighted = g.node("Mul", [gradient, residual])
    linear = g.node("Gemm", [weighted, levers], transB=1)
    shift = g.node("ReduceSum", [weighted, g.ints([1])], keepdims=1)
    return g.node("Reshape", [g.node("Concat", [linear, shift], axis=1), g.ints([12, 1])])


def _normal_inverse(g, gradient, levers):
    """Inverse of the 12x12 normal matrix: Jacobi scaling, then Newton-Schulz.

    Block (a, b) of the normal matrix is the moments of gradient[a] gradient[b];
    the steepest-descent images themselves (12 x N) are never formed.
    """
    rows_of = [g.node("Gather", [gradient, g.ints([axis])], axis=0) for axis in range(3)]
    blocks = {}
    for a in range(3):
        for b in range(a, 3):
            blocks[a, b] = _moments(g, g.node("Mul", [rows_of[a], rows_of[b]]), levers)
            blocks[b, a] = blocks[a, b] if a == b else g.node("Transpose", [blocks[a, b]], perm=[1, 0])
    normal = g.node("Concat", [g.node("Concat", [blocks[a, b] for b in range(3)], axis=1) for a in range(3)], axis=0)
    eye = g.const(np.eye(12, dtype=np.float32))
    diagonal = g.node("ReduceSum", [g.node("Mul", [normal, eye]), g.ints([1])], keepdims=0)
    scale = g.node("Reciprocal", [g.node("Sqrt", [g.node("Max", [diagonal, g.const(TINY)])])])
    outer = g.node("Mul", [g.node("Unsqueeze", [scale, g.ints([1])]), g.node("Unsqueeze", [scale, g.ints([0])])])
    scaled = g.node("Mul", [normal, outer])
    # Starting from I / (largest absolute row sum) keeps every eigenvalue of X H in (0, 1].
    bound = g.node("ReduceMax", [g.node("ReduceSum", [g.node("Abs", [scaled]), g.ints([1])], keepdims=0)], keepdims=0)
    x = g.node("Div", [eye, bound])
    for _ in range(INVERSE_STEPS):
        x = g.node("Sub", [g.node("Add", [x, x]), g.node("MatMul", [g.node("MatMul", [x, scaled]), x])])
    return g.node("Mul", [x, outer])


def fit(g, input_volume, template_volume):
    """The affine (linear [3, 3], shift [3, 1], centre [1, 3]) taking template voxels to input voxels."""
    moving = silhouette(g, input_volume)
    fixed = silhouette(g, template_volume)
    centre = centroid(g, fixed)
    shift = g.node("Transpose", [g.node("Sub", [centroid(g, moving), centre])], perm=[1, 0])
    linear = g.const(np.eye(3, dtype=np.float32))

    # Levers p - c of every voxel, [3, N]. (Components are picked by products
    # throughout: several Slices or Gathers that split one tensor get fused into
    # a Split, which ONNX Runtime 1.18 names alike each time, and the session
    # then refuses the model.)
    levers = []
    for axis in range(3):
        component = g.node("MatMul", [centre, g.const(np.eye(3, dtype=np.float32)[:, axis:axis + 1])])
        lever = g.node("Expand", [g.node("Sub", [_line(g, axis), component]), g.ints(list(PADDED))])
        levers.append(g.node("Reshape", [lever, g.ints([1, VOXELS])]))
    levers = g.node("Concat", levers, axis=0)
    gradient = _gradient(g, fixed)
    normal_inverse = _normal_inverse(g, gradient, levers)
    fixed_flat = g.node("Reshape", [fixed, g.ints([1, VOXELS])])
    eye = g.const(np.eye(3, dtype=np.float32))
    for _ in range(GAUSS_NEWTON_STEPS):
        warped = g.node("Reshape", [sample(g, moving, sampling_grid(g, linear, shift, centre)),
                                    g.ints([1, VOXELS])])
        projection = _projection(g, gradient, levers, g.node("Sub", [warped, fixed_flat]))
        step = g.node("Reshape", [g.node("MatMul", [normal_inverse, projection]), g.ints([3, 4])])
        # Compose with the inverse of the step: A <- A (I + dA)^-1, b <- b - A' db.
        update = g.node("Add", [eye, g.node("MatMul", [step, g.const(np.eye(4, 3, dtype=np.float32))])])
        linear = g.node("MatMul", [linear, inverse3(g, update)])
        moved = g.node("MatMul", [linear, g.node("MatMul", [step, g.const([[0.0], [0.0], [0.0], [1.0]])])])
        shift = g.node("Sub", [shift, moved])
    return linear, shift, centre


def inverse_affine(g, linear, shift):
    """The same map the other way: p = A^-1 (q - c) + c - A^-1 b."""
    inverse = inverse3(g, linear)
    return inverse, g.node("Neg", [g.node("MatMul", [inverse, shift])])
