#include "CommandRun.h"
#include "CommandTestImages.h"
#include "core/DirectoryLock.h"
#include "support/DamagedNifti.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

namespace {

using DamagedNifti::Shape;

using CommandRun::kitFile;

// One row per command that reads an input image: every command runs over
// every damaged file (DamagedNifti), alone and in a batch. A new command adds
// its row here.
struct CommandRow {
    std::string name;
    std::vector<std::string> options;          // besides --input and --output
    std::set<Shape> shapes = {Shape::Volume};  // the numbers of axes it takes
    bool batch = true;                         // has a batch mode (--batch)
    bool outputIsDirectory = false;            // a single run writes into a directory
    // The command's own refusal of a shape it does not take, when that text
    // names no file (empty: the refusal names the file like any other).
    std::string shapeRefusal{};
};

void PrintTo(const CommandRow& row, std::ostream* out)
{
    *out << row.name;
}

const std::vector<CommandRow>& commandRows()
{
    static const std::vector<CommandRow> rows = {
        {"suvr", {"--voi-mask", kitFile("nii/voi_ctx_2mm.nii"), "--ref-mask", kitFile("nii/voi_WhlCbl_2mm.nii")}},
        {"centiloid", {}},
        {"centaur", {}},
        {"centaurz", {}},
        {"fillstates", {"--tracer", "fbp"}, {Shape::Volume}, false},
        {"adad", {}, {Shape::Volume}, false},
        {"abetaindex", {"--config", "abetaindex.toml"}},
        {"abetaload", {}},
        {"normalize", {}, {Shape::Volume}, false},
        // Level 2 reads the whole image, 3-D or 4-D, and needs no configuration. Planes
        // and five-axis files are refused with the command's own fixed text, which
        // names the dimension instead of the file: its own tests cover them.
        {"adni-pet-core",
         {"--tracer", "abeta", "--level", "2"},
         {Shape::Volume, Shape::Series, Shape::Plane, Shape::FiveAxes}},
        {"rigid", {}},
        {"brain-extract", {}, {Shape::Volume}, false},
        {"brain-parcellate", {}, {Shape::Volume}, false, true},
        {"pet-motion-correct",
         {},
         {Shape::Series},
         false,
         false,
         "] Processing failed: pet-motion-correct requires a multi-frame/4D PET input; received a "},
    };
    return rows;
}

// The files a command must refuse: the damaged ones, and sound ones of a
// shape it does not take.
std::vector<DamagedNifti::File> badFilesFor(const CommandRow& row)
{
    std::vector<DamagedNifti::File> bad;
    for (auto& file : DamagedNifti::damagedFiles()) {
        if (file.damaged || row.shapes.count(file.shape) == 0) {
            bad.push_back(std::move(file));
        }
    }
    return bad;
}

// The files below a directory, as paths relative to it; none for a missing one.
std::vector<std::string> filesBelow(const std::filesystem::path& directory)
{
    std::vector<std::string> files;
    if (!std::filesystem::exists(directory)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_directory()) {
            files.push_back(entry.path().lexically_relative(directory).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class BadInputTable : public testing::TestWithParam<CommandRow> {
protected:
    TestSupport::ProgramOutput run(const std::string& input, const std::string& output, bool batch) const
    {
        const CommandRow& row = GetParam();
        std::vector<std::string> args{row.name, "--input", input, "--output", output};
        args.insert(args.end(), row.options.begin(), row.options.end());
        if (batch) {
            args.push_back("--batch");
        }
        return TestSupport::runRidizove(args, dir.path().string());
    }

    TestSupport::TemporaryDirectory dir;
};

// Each bad file given alone: exit code 1 (never a signal, never a hang), the
// command's labelled line naming the file, and no output left.
TEST_P(BadInputTable, SingleRunRefusesTheFileByNameAndLeavesNoOutput)
{
    const CommandRow& row = GetParam();
    std::vector<std::string> names;
    std::set<std::string> otherShapes;
    for (const auto& file : badFilesFor(row)) {
        DamagedNifti::write(dir.path(), file);
        names.push_back(file.name);
        if (row.shapes.count(file.shape) == 0) {
            otherShapes.insert(file.name);
        }
    }
    for (const auto& name : DamagedNifti::makeSpecialEntries(dir.path())) {
        names.push_back(name);
    }
    for (const auto& name : names) {
        SCOPED_TRACE(row.name + " " + name);
        const auto out = dir.path() / ("out-" + name);
        const std::string output = row.outputIsDirectory ? out.string() : (out / "result.nii.gz").string();
        const auto result = run(dir.file(name), output, false);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        const auto lines = CommandRun::linesStartingWith(result.err, "[" + row.name + "]");
        const bool refusedByShape = !row.shapeRefusal.empty() && otherShapes.count(name) > 0;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(name) != std::string::npos ||
                   (refusedByShape && line.rfind("[" + row.name + row.shapeRefusal, 0) == 0);
        })) << result.err;
        EXPECT_EQ(filesBelow(out), std::vector<std::string>{});
    }
}

// The batch runs of a command that has a batch mode.
class BadInputBatch : public BadInputTable {
protected:
    void SetUp() override
    {
        if (!GetParam().batch) {
            GTEST_SKIP() << "no batch mode";
        }
        std::filesystem::create_directories(in);
    }

    const std::filesystem::path in = dir.path() / "in";
    const std::filesystem::path out = dir.path() / "out";
};

// All bad files in one batch: each fails alone with its reason, the batch
// goes on to the end and leaves only its log (and the metric results table).
TEST_P(BadInputBatch, FailsEachBadFileAloneAndGoesOn)
{
    const CommandRow& row = GetParam();
    std::vector<std::string> names;
    for (const auto& file : badFilesFor(row)) {
        DamagedNifti::write(in, file);
        names.push_back(file.name);
    }
    DamagedNifti::makeSpecialEntries(in);
    names.push_back("loop.nii");  // the pipe and the folder are no regular files: not inputs

    const auto result = run(in.string(), out.string(), true);

    EXPECT_EQ(result.exitCode, 1) << result.err;
    for (const auto& name : names) {
        EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[" + row.name + "][batch] Failed " + name + ": ").size(),
                  1u)
            << name << "\n"
            << result.err;
    }
    EXPECT_NE(result.out.find("[" + row.name + "] Batch complete. Success: 0, Failed: " + std::to_string(names.size()) +
                              "\n"),
              std::string::npos)
        << result.out;
    auto left = filesBelow(out);
    left.erase(std::remove(left.begin(), left.end(), "results.csv"), left.end());
    EXPECT_EQ(left, std::vector<std::string>{"batch_info.txt"});
}

// A batch into an output directory that another run is writing fails at once
// and writes nothing there.
TEST_P(BadInputBatch, IntoABusyOutputDirectoryFailsAtOnce)
{
    const CommandRow& row = GetParam();
    DamagedNifti::write(in, DamagedNifti::soundFiles()[0]);
    std::filesystem::create_directories(out);
    const Pipeline::DirectoryLock otherRun(out);
    ASSERT_TRUE(otherRun.held());

    const auto result = run(in.string(), out.string(), true);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        CommandRun::linesStartingWith(result.err, "[" + row.name + "]"),
        std::vector<std::string>{"[" + row.name + "] Output directory is in use by another run: " + out.string()});
    EXPECT_EQ(result.out.find("Starting batch"), std::string::npos) << result.out;
    EXPECT_EQ(filesBelow(out), std::vector<std::string>{});
}

std::string rowName(const testing::TestParamInfo<CommandRow>& info)
{
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, BadInputTable, testing::ValuesIn(commandRows()), rowName);
INSTANTIATE_TEST_SUITE_P(EveryCommand, BadInputBatch, testing::ValuesIn(commandRows()), rowName);

// Inputs a preparation command cannot use: each run ends with the command's
// labelled failure line and exit code 1, and leaves no output file.
TEST(PreparationCommandBadInput, EndsWithTheLabelledFailureLineAndNoOutput)
{
    struct Case {
        std::string what;
        std::function<std::string(const TestSupport::TemporaryDirectory&)> makeInput;  // returns the input path
        std::string config;   // TOML text; empty: the built-in settings
        std::string message;  // start of the text after "Processing failed: "
    };
    const auto volume = [](const TestSupport::TemporaryDirectory& dir) {
        const std::string path = dir.file("pet.nii.gz");
        CommandTestImages::writeVolume(path);
        return path;
    };
    const Case cases[] = {
        {"missing input", [](const auto& dir) { return dir.file("absent.nii"); }, "", ""},
        {"not NIfTI", [](const auto& dir) { return dir.write("text.nii", "not an image\n"); }, "", ""},
        {"4-D image",
         [](const auto& dir) {
             const std::string path = dir.file("dynamic.nii.gz");
             CommandTestImages::writeDynamic(path, 3);
             return path;
         },
         "", "Input image is 4-D"},
        {"model missing", volume, "[models]\nrigid = \"models/registration/absent.onnx\"\n",
         "Failed to load rigid registration model."},
        {"template missing", volume,
         "[models]\nrigid = \"models/registration/rigid.onnx\"\n"
         "affine_voxelmorph = \"models/registration/affine_voxelmorph.onnx\"\n"
         "[templates]\npadded = \"nii/absent.nii\"\n",
         ""},
    };
    for (const std::string command : {"normalize", "rigid"}) {
        for (const auto& c : cases) {
            TestSupport::TemporaryDirectory dir;
            const std::string input = c.makeInput(dir);
            const std::string output = dir.file("results/out.nii.gz");
            std::vector<std::string> args{command, "--input", input, "--output", output};
            if (!c.config.empty()) {
                args.push_back("--config");
                args.push_back(dir.write("settings.toml", c.config));
            }
            const auto result = TestSupport::runRidizove(args, dir.path().string());
            const std::string what = command + ", " + c.what;
            EXPECT_EQ(result.exitCode, 1) << what;
            const std::string failed = "[" + command + "] Processing failed: ";
            const auto failures = CommandRun::linesStartingWith(result.err, failed);
            ASSERT_EQ(failures.size(), 1u) << what << ": " << result.err;
            EXPECT_EQ(failures[0].rfind(failed + c.message, 0), 0u) << what << ": " << failures[0];
            EXPECT_TRUE(CommandRun::linesStartingWith(result.err, "Error: ").empty()) << what;
            EXPECT_EQ(CommandRun::linesStartingWith(result.out, "[" + command + "] Starting processing: ").size(), 1u)
                << what;
            EXPECT_EQ(result.out.find("complete"), std::string::npos) << what;
            EXPECT_FALSE(std::filesystem::exists(output)) << what;
        }
    }
}

}  // namespace
