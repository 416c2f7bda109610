/*
 * Builds the ONNX files that the normalization tests load, wiring each output to one input or to
 * constants. write() follows a recipe: it declares the inputs, chains an optional flip and an
 * optional cut to each requested output, and saves the graph last. Later nodes refer to earlier
 * results by name, so each step passes on the name of its result.
 */
#include "normalization/VoxelMorphTestModels.h"

#include "normalization/OnnxTestModel.h"

namespace VoxelMorphTestModels {

void write(const std::string& path, const Recipe& recipe)
{
    OnnxTestModel model;
    // The axes are batch, channel, x, y, z, so below axis 2 is x, axis 4 is z and axis 1 is the
    // channel.
    const std::vector<int64_t> grid{1, 1, 96, 128, 96};
    model.addInput("input", grid);
    model.addInput("template", grid);
    model.addInput("input_raw", grid);
    if (recipe.templateImageInput) {
        // The channel count is left open with -1, so one model takes a single mask or eleven.
        model.addInput("template_image", {1, -1, 96, 128, 96});
    }
    if (!recipe.warpedFrom.empty()) {
        std::string source = recipe.warpedFrom;
        if (recipe.flipWarpedX) {
            model.addFlip(source, "warped_flipped", 2);
            source = "warped_flipped";
        }
        if (recipe.warpedZEnd != 96) {
            model.addSlice(source, "warped", 4, 0, recipe.warpedZEnd);
        } else {
            // Identity gives the source the output's name when nothing is cut off.
            model.addNode("Identity", {source}, {"warped"});
        }
        model.addOutput("warped");
    }
    if (recipe.inverseOutput) {
        // Without "template_image" the output echoes the raw input instead.
        std::string source = recipe.templateImageInput ? "template_image" : "input_raw";
        if (recipe.flipInverseX) {
            model.addFlip(source, "inverse_flipped", 2);
            source = "inverse_flipped";
        }
        if (recipe.inverseChannelEnd >= 0) {
            model.addSlice(source, "inverse_warped", 1, 0, recipe.inverseChannelEnd);
        } else {
            model.addNode("Identity", {source}, {"inverse_warped"});
        }
        model.addOutput("inverse_warped");
    }
    model.save(path);
}

void writeConstantRigid(const std::string& path)
{
    OnnxTestModel model;
    // The image is declared so that callers can bind it, but no node reads it: the answers are the
    // same for any input.
    model.addInput("image", {1, 1, 64, 64, 64});
    model.addFloatConstant("ac_value", {1, 3}, {0.5f, 0.5f, 0.5f});
    model.addFloatConstant("pa_value", {1, 3}, {0.f, 1.f, 0.f});
    model.addFloatConstant("is_value", {1, 3}, {0.f, 0.f, 1.f});
    for (const char* name : {"ac", "pa", "is"}) {
        model.addNode("Identity", {std::string(name) + "_value"}, {name});
        model.addOutput(name);
    }
    model.save(path);
}

}  // namespace VoxelMorphTestModels
