#include "CommandRun.h"
#include "CommandTestImages.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

// A run whose output would replace one of its inputs (an original scan cannot
// be made again) or another of its outputs is refused before anything is read
// or written.
namespace {

namespace stdfs = std::filesystem;

std::string kitFile(const std::string& relative)
{
    return std::string(RIDIZOVE_RUNTIME_DIR) + "/" + relative;
}

// Everything below a directory: each file's content, each link's target, each
// folder; whatever a run writes or creates there changes it.
std::map<std::string, std::string> snapshot(const stdfs::path& directory)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : stdfs::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().lexically_relative(directory).string();
        if (entry.is_symlink()) {
            entries[name] = "link to " + stdfs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "folder";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return entries;
}

// Runs the command in the directory and checks the refusal: exit code 1, the
// command's one labelled line on standard error, no processing started and
// the directory exactly as it was.
void expectRefused(const TestSupport::TemporaryDirectory& dir, const std::vector<std::string>& args,
                   const std::string& refusal)
{
    const std::string& command = args.front();
    const auto before = snapshot(dir.path());
    const auto result = TestSupport::runRidizove(args, dir.path().string());
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[" + command + "]"),
              std::vector<std::string>{"[" + command + "] Processing failed: " + refusal});
    EXPECT_EQ(result.out.find("Starting processing"), std::string::npos) << result.out;
    EXPECT_TRUE(snapshot(dir.path()) == before) << "files changed";
}

// One row per command; each names the file it writes first.
struct CommandRow {
    std::string name;
    std::vector<std::string> options;  // besides --input and --output
    bool dynamic = false;              // takes a 4-D series
    // A run that writes into its output directory: the name of the first file
    // written there, and its role. Empty: --output is the file.
    std::string fileInDirectory{};
    std::string role = "output path";
};

const std::vector<CommandRow> kCommands = {
    {"suvr", {"--voi-mask", kitFile("nii/voi_ctx_2mm.nii"), "--ref-mask", kitFile("nii/voi_WhlCbl_2mm.nii")}},
    {"centiloid", {}},
    {"centaur", {}},
    {"centaurz", {}},
    {"fillstates", {"--tracer", "fbp"}},
    {"adad", {}},
    {"abetaindex", {}},
    {"abetaload", {}},
    {"normalize", {}},
    {"adni-pet-core", {"--tracer", "abeta"}},
    {"rigid", {}},
    {"brain-extract", {}},
    {"brain-parcellate", {}, false, "ventricles_mask.nii.gz", "region mask path"},
    {"pet-motion-correct", {}, true},
};

// Ways for the written file to be the input in/<name>: the folder the written
// file is named in, and what is made there beforehand.
struct Way {
    std::string what;
    std::string folder;
    std::function<void(const stdfs::path& input, const stdfs::path& written)> make;
};

const std::vector<Way> kWays = {
    {"the input itself", "in", [](const auto&, const auto&) {}},
    {"the input written another way", "missing/../in", [](const auto&, const auto&) {}},
    {"a symbolic link to the input", "links",
     [](const auto& input, const auto& written) { stdfs::create_symlink(input, written); }},
    {"a hard link to the input", "links",
     [](const auto& input, const auto& written) { stdfs::create_hard_link(input, written); }},
};

TEST(OutputOverwrite, EveryCommandRefusesAnOutputThatIsTheInput)
{
    for (const auto& row : kCommands) {
        for (const auto& way : kWays) {
            SCOPED_TRACE(row.name + ": " + way.what);
            TestSupport::TemporaryDirectory dir;
            const std::string name = row.fileInDirectory.empty() ? "scan.nii.gz" : row.fileInDirectory;
            const std::string input = dir.file("in/" + name);
            stdfs::create_directories(dir.path() / "in");
            if (row.dynamic) {
                CommandTestImages::writeDynamic(input, 3);
            } else {
                CommandTestImages::writeVolume(input);
            }
            const std::string folder = dir.file(way.folder);
            const std::string written = folder + "/" + name;
            stdfs::create_directories(dir.path() / "links");
            way.make(input, written);
            const std::string output = row.fileInDirectory.empty() ? written : folder;

            std::vector<std::string> args{row.name, "--input", input, "--output", output};
            args.insert(args.end(), row.options.begin(), row.options.end());
            expectRefused(dir, args, "The " + row.role + " must differ from the input path: " + written);
        }
    }
}

// The other files a run reads or writes: the masks, the configuration and the
// files written beside the output; and two outputs of one run.
TEST(OutputOverwrite, OutputsMayReplaceNoFileOfTheRun)
{
    struct Case {
        std::string what;
        std::string args;                // words; "{d}" stands for the test directory
        std::vector<std::string> files;  // made first, below the test directory
        std::string refusal;             // after "Processing failed: "
        std::string link{};              // a symbolic link made first ...
        std::string linkTarget{};        // ... to this path, as written
    };
    const std::string suvr = "suvr --input {d}/pet.nii.gz --voi-mask {d}/voi.nii --ref-mask {d}/ref.nii --output ";
    const std::string motion = "pet-motion-correct --input {d}/dyn.nii.gz --output {d}/mean.nii.gz ";
    const Case cases[] = {
        {"suvr output is the VOI mask",
         suvr + "{d}/voi.nii",
         {"pet.nii.gz", "voi.nii", "ref.nii"},
         "The output path must differ from the VOI mask path: {d}/voi.nii"},
        {"suvr output links to the reference mask",
         suvr + "{d}/out.nii",
         {"pet.nii.gz", "voi.nii", "ref.nii"},
         "The output path must differ from the reference mask path: {d}/out.nii",
         "out.nii",
         "ref.nii"},
        {"fillstates map is the input",
         "fillstates --tracer fbp --input {d}/pet_fill_states_map.nii --output {d}/pet.nii",
         {"pet_fill_states_map.nii"},
         "The fill-states map path must differ from the input path: {d}/pet_fill_states_map.nii"},
        {"adad probability map is the input",
         "adad --input {d}/pet_AD_prob_map.nii --output {d}/pet.nii",
         {"pet_AD_prob_map.nii"},
         "The AD probability map path must differ from the input path: {d}/pet_AD_prob_map.nii"},
        {"adni-pet-core level 2 is the input",
         "adni-pet-core --tracer abeta --level 2 3 --input {d}/pet_Coreg_Avg.nii --output {d}/pet.nii",
         {"pet_Coreg_Avg.nii"},
         "The level 2 path must differ from the input path: {d}/pet_Coreg_Avg.nii"},
        {"normalize output is the configuration",
         "normalize --input {d}/pet.nii.gz --config {d}/settings.toml --output {d}/settings.toml",
         {"pet.nii.gz", "settings.toml"},
         "The output path must differ from the configuration path: {d}/settings.toml"},
        {"brain-extract mask is the input",
         "brain-extract --input {d}/pet.nii.gz --output {d}/brain.nii.gz --mask-output {d}/pet.nii.gz",
         {"pet.nii.gz"},
         "The brain mask path must differ from the input path: {d}/pet.nii.gz"},
        {"brain-extract output is the template mask",
         "brain-extract --input {d}/pet.nii.gz --template-mask {d}/mask.nii --output {d}/mask.nii",
         {"pet.nii.gz", "mask.nii"},
         "The output path must differ from the template mask path: {d}/mask.nii"},
        {"brain-extract mask links to the output to be written",
         "brain-extract --input {d}/pet.nii.gz --output {d}/brain.nii.gz --mask-output {d}/m.nii.gz",
         {"pet.nii.gz"},
         "The brain mask path must differ from the output path: {d}/m.nii.gz",
         "m.nii.gz",
         "brain.nii.gz"},
        {"brain-parcellate atlas is in the output directory",
         "brain-parcellate --input {d}/pet.nii.gz --atlas {d}/out/intracranial_mask.nii.gz --output {d}/out",
         {"pet.nii.gz", "out/intracranial_mask.nii.gz"},
         "The region mask path must differ from the atlas path: {d}/out/intracranial_mask.nii.gz"},
        {"pet-motion-correct corrected series is the input",
         motion + "--save-corrected-dynamic {d}/dyn.nii.gz",
         {"dyn.nii.gz"},
         "The corrected dynamic path must differ from the input path: {d}/dyn.nii.gz"},
        {"pet-motion-correct motion table is the input",
         motion + "--motion-output {d}/dyn.nii.gz",
         {"dyn.nii.gz"},
         "The motion output path must differ from the input path: {d}/dyn.nii.gz"},
        {"pet-motion-correct corrected series is the output",
         motion + "--save-corrected-dynamic {d}/mean.nii.gz",
         {"dyn.nii.gz"},
         "The corrected dynamic path must differ from the output path: {d}/mean.nii.gz"},
        {"pet-motion-correct motion table is the output",
         motion + "--motion-output {d}/mean.nii.gz",
         {"dyn.nii.gz"},
         "The motion output path must differ from the output path: {d}/mean.nii.gz"},
        {"pet-motion-correct corrected series links to the output to be written",
         motion + "--save-corrected-dynamic {d}/link.nii.gz",
         {"dyn.nii.gz"},
         "The corrected dynamic path must differ from the output path: {d}/link.nii.gz",
         "link.nii.gz",
         "mean.nii.gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TemporaryDirectory dir;
        const auto expand = [&dir](std::string text) {
            for (auto at = text.find("{d}"); at != std::string::npos; at = text.find("{d}")) {
                text.replace(at, 3, dir.path().string());
            }
            return text;
        };
        for (const auto& file : c.files) {
            if (stdfs::path(file).extension() == ".toml") {
                dir.write(file, "[models]\n");
            } else if (file.rfind("dyn", 0) == 0) {
                CommandTestImages::writeDynamic(dir.file(file), 3);
            } else {
                CommandTestImages::writeVolume(dir.file(file));
            }
        }
        if (!c.link.empty()) {
            stdfs::create_symlink(c.linkTarget, dir.path() / c.link);
        }
        std::vector<std::string> args;
        std::istringstream words(expand(c.args));
        for (std::string word; words >> word;) {
            args.push_back(word);
        }
        expectRefused(dir, args, expand(c.refusal));
    }
}

}  // namespace
