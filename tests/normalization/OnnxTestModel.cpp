/*
 * Encodes ONNX models by hand as protocol-buffer bytes, so tests need no ONNX or protobuf library
 * to create one. Each add call appends finished, already tagged graph fields to one of four string
 * buffers, and saving joins these, wraps them in a model message and writes the file. Nested
 * messages are built from the inside out because a length precedes their bytes. The graph is not
 * validated here, so a mistake shows up only when a runtime loads the file.
 */
#include "normalization/OnnxTestModel.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace {

// Protocol-buffer wire encoding, just what an ONNX model needs.
void varint(std::string& out, uint64_t value)
{
    // Emits seven bits at a time, lowest first, with the top bit set while more follow: 300
    // becomes 0xAC 0x02.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void intField(std::string& out, int field, int64_t value)
{
    // The key holds the field number above three bits of wire type, which is 0 for a varint. Field
    // 20 gives 160 and so needs a two-byte key.
    varint(out, static_cast<uint64_t>(field) << 3);
    // The cast to unsigned makes a negative value take ten bytes, which is how protobuf encodes a
    // negative int64.
    varint(out, static_cast<uint64_t>(value));
}

// Wire type 2 serves strings and nested messages alike: field 1 with "abc" becomes 0x0A 0x03
// followed by the three letters.
void bytesField(std::string& out, int field, const std::string& bytes)
{
    varint(out, (static_cast<uint64_t>(field) << 3) | 2);
    varint(out, bytes.size());
    out += bytes;
}

std::string floatTensorType(const std::vector<int64_t>* dims)
{
    std::string tensor;
    intField(tensor, 1, 1);  // elem_type FLOAT
    // A null pointer omits the shape, leaving even the rank unknown, whereas an empty list writes
    // an empty shape, which means a scalar.
    if (dims != nullptr) {
        std::string shape;
        for (int64_t d : *dims) {
            std::string dim;
            if (d < 0) {
                // All negative dimensions get the same symbolic name.
                bytesField(dim, 2, "C");
            } else {
                intField(dim, 1, d);
            }
            bytesField(shape, 1, dim);
        }
        bytesField(tensor, 2, shape);
    }
    std::string type;
    bytesField(type, 1, tensor);
    return type;
}

std::string valueInfo(const std::string& name, const std::vector<int64_t>* dims)
{
    std::string info;
    bytesField(info, 1, name);
    bytesField(info, 2, floatTensorType(dims));
    return info;
}

}  // namespace

void OnnxTestModel::addInput(const std::string& name, const std::vector<int64_t>& dims)
{
    bytesField(inputs, 11, valueInfo(name, &dims));
}

void OnnxTestModel::addOutput(const std::string& name)
{
    bytesField(outputs, 12, valueInfo(name, nullptr));
}

// Nodes are stored in call order, and ONNX expects them sorted so that a node comes after those
// producing its inputs. The tensor names alone connect them.
void OnnxTestModel::addNode(const std::string& opType, const std::vector<std::string>& nodeInputs,
                            const std::vector<std::string>& nodeOutputs, const std::vector<Attribute>& attributes)
{
    std::string node;
    for (const auto& in : nodeInputs)
        bytesField(node, 1, in);
    for (const auto& out : nodeOutputs)
        bytesField(node, 2, out);
    bytesField(node, 4, opType);
    for (const auto& attribute : attributes) {
        std::string a;
        bytesField(a, 1, attribute.name);
        // Repeated integers are written one key per value; protobuf parsers accept this as well as
        // the packed form.
        for (int64_t v : attribute.ints)
            intField(a, 8, v);
        intField(a, 20, 7);  // INTS
        bytesField(node, 5, a);
    }
    bytesField(nodes, 1, node);
}

void OnnxTestModel::addInt64Constant(const std::string& name, const std::vector<int64_t>& values)
{
    std::string tensor;
    intField(tensor, 1, static_cast<int64_t>(values.size()));
    intField(tensor, 2, 7);  // INT64
    for (int64_t v : values)
        intField(tensor, 7, v);
    bytesField(tensor, 8, name);
    bytesField(initializers, 5, tensor);
}

void OnnxTestModel::addFloatConstant(const std::string& name, const std::vector<int64_t>& dims,
                                     const std::vector<float>& values)
{
    std::string tensor;
    for (int64_t d : dims)
        intField(tensor, 1, d);
    intField(tensor, 2, 1);  // FLOAT
    bytesField(tensor, 8, name);
    std::string raw(values.size() * sizeof(float), '\0');
    // Copies the floats in the machine's own byte order. ONNX defines raw data as little-endian,
    // so this relies on a little-endian host. The value count must match the product of the
    // dimensions.
    std::memcpy(&raw[0], values.data(), raw.size());
    bytesField(tensor, 9, raw);
    bytesField(initializers, 5, tensor);
}

void OnnxTestModel::addFlip(const std::string& data, const std::string& output, int64_t axis)
{
    // Starts at the last element and steps backwards. The end must lie before element 0: an end of
    // 0 would drop that element, and -1 would mean the last one and select nothing.
    addSliceNode(data, output, axis, -1, std::numeric_limits<int64_t>::min(), -1);
}

void OnnxTestModel::addSlice(const std::string& data, const std::string& output, int64_t axis, int64_t start,
                             int64_t end)
{
    addSliceNode(data, output, axis, start, end, 1);
}

void OnnxTestModel::addSliceNode(const std::string& data, const std::string& output, int64_t axis, int64_t start,
                                 int64_t end, int64_t step)
{
    // The counter keeps constant names unique within the graph, since each slice adds four of its
    // own, such as slice0_starts.
    const std::string id = "slice" + std::to_string(constantCount++);
    addInt64Constant(id + "_starts", {start});
    addInt64Constant(id + "_ends", {end});
    addInt64Constant(id + "_axes", {axis});
    addInt64Constant(id + "_steps", {step});
    addNode("Slice", {data, id + "_starts", id + "_ends", id + "_axes", id + "_steps"}, {output});
}

void OnnxTestModel::save(const std::string& path) const
{
    // Protobuf fields may come in any order, so the buffers can be joined as groups.
    std::string graph = nodes;
    bytesField(graph, 2, "test");
    graph += initializers + inputs + outputs;

    std::string model;
    intField(model, 1, 8);  // ir_version
    bytesField(model, 2, "ridizove-tests");
    bytesField(model, 7, graph);
    std::string opset;
    bytesField(opset, 1, "");
    intField(opset, 2, 17);
    bytesField(model, 8, opset);

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(model.data(), static_cast<std::streamsize>(model.size()));
    // Also catches a path that could not be opened, because the write then leaves the stream in a
    // failed state.
    if (!file) {
        throw std::runtime_error("Cannot write test model " + path);
    }
}
