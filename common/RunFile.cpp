#include "common/RunFile.h"

#include "common/Filesystem.h"

#include <iostream>

namespace Common::fs {
namespace {

const RunFile* sameFileIn(const std::string& path, const std::vector<RunFile>& files, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (sameFile(path, files[i].path)) {
            return &files[i];
        }
    }
    return nullptr;
}

}  // namespace

std::vector<RunFile> namedInputs(const std::string& inputPath, const std::string& configPath)
{
    return {{"input path", inputPath}, {"configuration path", configPath}};
}

std::string overwriteRefusal(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const RunFile& output = outputs[i];
        const RunFile* other = sameFileIn(output.path, inputs, inputs.size());
        if (!other) {
            other = sameFileIn(output.path, outputs, i);
        }
        if (other) {
            return "The " + output.role + " must differ from the " + other->role + ": " + output.path;
        }
    }
    return {};
}

bool outputsReplaceNothing(const std::string& label, const std::vector<RunFile>& inputs,
                           const std::vector<RunFile>& outputs)
{
    const std::string refusal = overwriteRefusal(inputs, outputs);
    if (refusal.empty()) {
        return true;
    }
    std::cerr << '[' << label << "] Processing failed: " << refusal << std::endl;
    return false;
}

}  // namespace Common::fs
