#include "CommandRun.h"
#include "CommandTestImages.h"
#include "support/DamagedNifti.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Headers of 8 x 8 x 8 float voxels (and a two-frame series of them) whose
// field of view no grid is laid over: the 3 mm grid of the first one holds
// 2^64 voxels (the count once wrapped to 0 and the run read past an empty
// buffer), the next one's terabytes, and the last one is the field of a
// whole-body series.
struct Field {
    std::string name;
    std::array<double, 3> voxelSize;
    std::string size;  // as the refusal names it
};

const std::vector<Field>& fields()
{
    static const std::vector<Field> rows = {
        {"wrapping", {1572864.0, 1572864.0, 393216.0}, "12582912 x 12582912 x 3145728"},
        {"kilometre", {1000.0, 1000.0, 1000.0}, "8000 x 8000 x 8000"},
        {"whole-body", {87.5, 87.5, 250.0}, "700 x 700 x 2000"},
    };
    return rows;
}

std::string writeField(const std::filesystem::path& directory, const std::string& name, const Field& field,
                       bool series = false)
{
    const auto& s = field.voxelSize;
    const std::vector<std::int64_t> dims =
        series ? std::vector<std::int64_t>{8, 8, 8, 2} : std::vector<std::int64_t>{8, 8, 8};
    const std::vector<double> sform{s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0};
    return DamagedNifti::write(directory, {name, DamagedNifti::imagePlacedBy(1, dims, {s[0], s[1], s[2]}, sform)});
}

std::string refusal(const Field& field, const std::string& path)
{
    return "The image's field of view is too large: " + field.size +
           " mm, and at most 1000 mm along each axis is supported: " + path;
}

// Every command that lays a grid over its input's field of view.
struct CommandRow {
    std::string name;
    std::vector<std::string> options;  // besides --input and --output
    bool series = false;               // given a two-frame series
    bool outputIsDirectory = false;
};

void PrintTo(const CommandRow& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<CommandRow> commandRows()
{
    std::vector<CommandRow> rows;
    for (const auto& command : CommandRun::normalizingMetricCommands()) {
        rows.push_back({command.name, command.options});
    }
    const std::vector<CommandRow> preparation = {
        {"normalize", {}},
        {"rigid", {}},
        {"brain-extract", {}},
        {"brain-parcellate", {}, false, true},
        {"adni-pet-core", {"--tracer", "abeta", "--level", "3"}},
        {"adni-pet-core", {"--tracer", "abeta", "--level", "1", "2", "--deface"}, true},
    };
    rows.insert(rows.end(), preparation.begin(), preparation.end());
    return rows;
}

class FieldOfViewTable : public testing::TestWithParam<CommandRow> {};

// Each such header alone: exit code 1 (never a signal), one labelled line
// that names the field's size, what is supported and the file, and no output.
TEST_P(FieldOfViewTable, RefusesAFieldFarLargerThanAHeadInOneLine)
{
    const CommandRow& row = GetParam();
    for (const Field& field : fields()) {
        SCOPED_TRACE(row.name + " " + field.name);
        TestSupport::TemporaryDirectory dir;
        const std::string input = writeField(dir.path(), "field.nii", field, row.series);
        const auto out = dir.path() / "out";
        const std::string output = row.outputIsDirectory ? out.string() : (out / "result.nii").string();
        std::vector<std::string> args{row.name, "--input", input, "--output", output};
        args.insert(args.end(), row.options.begin(), row.options.end());

        const auto result = TestSupport::runRidizove(args, dir.path().string());

        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(CommandRun::linesStartingWith(result.err, "["),
                  std::vector<std::string>{"[" + row.name + "] Processing failed: " + refusal(field, input)});
        std::vector<std::string> left;
        if (std::filesystem::exists(out)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
                if (!entry.is_directory()) {
                    left.push_back(entry.path().string());
                }
            }
        }
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

std::string rowName(const testing::TestParamInfo<CommandRow>& info)
{
    std::string name = info.param.name + (info.param.series ? "_series" : "");
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, FieldOfViewTable, testing::ValuesIn(commandRows()), rowName);

// A batch holding such a header fails that input alone and processes the
// next one (a centiloid batch once died at it by SIGSEGV).
TEST(FieldOfViewBatch, FailsTheHugeFieldAloneAndGoesOn)
{
    TestSupport::TemporaryDirectory dir;
    const auto in = dir.path() / "in";
    std::filesystem::create_directories(in);
    const Field& wrapping = fields()[0];
    writeField(in, "a_wrapping.nii", wrapping);
    CommandTestImages::writeVolume((in / "b_head.nii.gz").string());
    const auto out = dir.path() / "out";

    const auto result = TestSupport::runRidizove(
        {"centiloid", "--input", in.string(), "--output", out.string(), "--batch"}, dir.path().string());

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[centiloid][batch] Failed "),
              std::vector<std::string>{"[centiloid][batch] Failed a_wrapping.nii: " +
                                       refusal(wrapping, (in / "a_wrapping.nii").string())});
    EXPECT_EQ(CommandRun::linesStartingWith(result.out, "[centiloid][batch] Processed "),
              std::vector<std::string>{"[centiloid][batch] Processed b_head.nii.gz"});
    EXPECT_NE(result.out.find("[centiloid] Batch complete. Success: 1, Failed: 1\n"), std::string::npos) << result.out;
}

}  // namespace
