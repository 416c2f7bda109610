"""Tiny models that exercise the ONNX Runtime wrapper itself."""

from .onnx_build import Graph, float_info


def add_model():
    """sum = a + b for float tensors of any matching shape [N]."""
    g = Graph()
    g.node("Add", ["a", "b"], "sum")
    g.node("Identity", ["a"], "copy")
    return g.model([float_info("a", ["n"]), float_info("b", ["n"])],
                   [float_info("sum", ["n"]), float_info("copy", ["n"])], "add")


def grid_sample_probe():
    """Trilinear GridSample on a 5-D input: 'out' = 'image' sampled at 'grid'."""
    g = Graph()
    g.node("GridSample", ["image", "grid"], "out", mode="bilinear", padding_mode="zeros",
           align_corners=1)
    return g.model([float_info("image", [1, 1, 4, 5, 6]), float_info("grid", [1, 2, 2, 2, 3])],
                   [float_info("out", [1, 1, 2, 2, 2])], "grid_sample_probe")
