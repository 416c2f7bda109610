#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::runRidizove;

// The batch road of "rigid" as the user meets it: which options select it and
// the lines of its refusals (the loop itself is tested on the batch frame).
TEST(RigidCommand, BatchRoadRefusalsAndEmptyInputs)
{
    struct Case {
        std::string what;
        std::vector<std::string> files; // made below the temporary directory
        std::vector<std::string> extra;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"missing input", {}, {"--batch"}, 1, "", "[rigid] Input directory does not exist: <in>\n"},
        {"output is a file", {"in/a.nii", "out"}, {"--batch"}, 1, "", "[rigid] Output path must be a directory: <out>\n"},
        {"output not empty", {"in/a.nii", "out/batch_info.txt"}, {"--batch"}, 1, "",
         "[rigid] Output directory must be empty for batch rigid processing.\n"},
        {"invalid pattern", {"in/a.nii"}, {"--bids", "(["}, 1, "", "[rigid] Invalid --bids regex: "},
        {"bids alone selects batch mode", {"in/a.nii"}, {"--bids", "sub-"}, 0,
         "[rigid] No PET-BIDS NIfTI files found in <in>\n", ""},
        {"empty input directory", {"in/notes.txt"}, {"--batch", "--bids", ""}, 0,
         "[rigid] No NIfTI files found in <in>\n", ""},
    };
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        for (const auto& file : c.files) {
            dir.write(file, "x");
        }
        const std::string in = dir.file("in");
        const std::string out = dir.file("out");
        std::vector<std::string> args{"rigid", "--input", in, "--output", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto result = runRidizove(args);
        const auto expand = [&](std::string text) {
            for (const auto& [key, value] : {std::pair{std::string("<in>"), in}, std::pair{std::string("<out>"), out}}) {
                const auto at = text.find(key);
                if (at != std::string::npos) {
                    text.replace(at, key.size(), value);
                }
            }
            return text;
        };
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(result.out, expand(c.out)) << c.what;
        EXPECT_EQ(result.err.rfind(expand(c.err), 0), 0u) << c.what << ": " << result.err;
        EXPECT_EQ(result.err.empty(), c.err.empty()) << c.what << ": " << result.err;
    }
}

} // namespace
