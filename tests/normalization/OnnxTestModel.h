#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes small ONNX graphs for tests, so that each test can build a model
// with exactly the names, shapes and behaviour it needs. Only float32 graph
// inputs and outputs; a dimension of -1 is symbolic.
class OnnxTestModel {
public:
    struct Attribute {
        std::string name;
        std::vector<int64_t> ints;  // an INTS attribute
    };

    void addInput(const std::string& name, const std::vector<int64_t>& dims);
    // Outputs are declared float32 of unknown shape.
    void addOutput(const std::string& name);
    void addNode(const std::string& opType, const std::vector<std::string>& inputs,
                 const std::vector<std::string>& outputs, const std::vector<Attribute>& attributes = {});
    void addInt64Constant(const std::string& name, const std::vector<int64_t>& values);
    void addFloatConstant(const std::string& name, const std::vector<int64_t>& dims, const std::vector<float>& values);

    // output = data reversed along `axis`.
    void addFlip(const std::string& data, const std::string& output, int64_t axis);
    // output = data[start:end] along `axis`.
    void addSlice(const std::string& data, const std::string& output, int64_t axis, int64_t start, int64_t end);

    void save(const std::string& path) const;

private:
    void addSliceNode(const std::string& data, const std::string& output, int64_t axis, int64_t start, int64_t end,
                      int64_t step);

    std::string nodes;
    std::string initializers;
    std::string inputs;
    std::string outputs;
    int constantCount = 0;
};
