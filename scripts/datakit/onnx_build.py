"""Small helpers for writing ONNX graphs with onnx.helper."""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17


class Graph:
    """Collects nodes and constants; node() returns the name of its output."""

    def __init__(self, prefix=""):
        self.nodes = []
        self.initializers = []
        self.prefix = prefix
        self.counter = 0

    def fresh(self, stem):
        self.counter += 1
        return f"{self.prefix}{stem}_{self.counter}"

    def const(self, value, dtype=np.float32, stem="c"):
        name = self.fresh(stem)
        self.initializers.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
        return name

    def ints(self, values):
        return self.const(np.asarray(values, dtype=np.int64), dtype=np.int64, stem="i")

    def node(self, op, inputs, output=None, **attrs):
        out = output or self.fresh(op.lower())
        self.nodes.append(helper.make_node(op, list(inputs), [out], **attrs))
        return out

    def model(self, inputs, outputs, name, doc=""):
        graph = helper.make_graph(self.nodes, name, inputs, outputs, initializer=self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="ridizove-datakit", doc_string=doc)
        # Keep the IR version readable by ONNX Runtime 1.18.
        model.ir_version = 8
        onnx.checker.check_model(model)
        return model


def float_info(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def save(model, path):
    path.parent.mkdir(parents=True, exist_ok=True)
    onnx.save(model, str(path))
