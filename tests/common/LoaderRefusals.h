#pragma once

#include "common/NiftiIO.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <string>
#include <vector>

namespace CommonTest {
// The messages with which the 3-D and the 4-D loader refuse the file; a
// loader that reads it fails the test.
inline std::vector<std::string> refusals(const std::string& path)
{
    std::vector<std::string> messages;
    for (const auto load : {+[](const std::string& p) { Common::nifti::loadImage(p); },
                            +[](const std::string& p) { Common::nifti::loadImage4D(p); }}) {
        try {
            load(path);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& error) {
            messages.push_back(error.what());
        }
    }
    return messages;
}
}  // namespace CommonTest
