#include "CommandRun.h"
#include "CommandTestImages.h"
#include "support/KitCopy.h"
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

using CommandRun::kitFile;

// Runs the command in the directory and checks the refusal: exit code 1, the
// command's one labelled line on standard error, no processing started and
// the directory exactly as it was. A run whose outputs may name files of the
// data kit runs a copy of the executable and its kit, which must come through
// unchanged too.
void expectRefused(const TestSupport::TemporaryDirectory& dir, const std::vector<std::string>& args,
                   const std::string& refusal, const TestSupport::KitCopy* kit = nullptr)
{
    const std::string& command = args.front();
    const auto before = CommandRun::snapshot(dir.path());
    const auto result = kit ? kit->run(args, dir.path().string()) : TestSupport::runRidizove(args, dir.path().string());
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[" + command + "]"),
              std::vector<std::string>{"[" + command + "] Processing failed: " + refusal});
    EXPECT_EQ(result.out.find("Starting processing"), std::string::npos) << result.out;
    EXPECT_TRUE(CommandRun::snapshot(dir.path()) == before) << "files changed";
    if (kit) {
        EXPECT_EQ(kit->changedFiles(), std::vector<std::string>{}) << "kit files changed";
    }
}

// `text` with every key replaced by its value.
std::string expanded(std::string text, const std::vector<std::pair<std::string, std::string>>& keys)
{
    for (const auto& [key, value] : keys) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// The words of a command line, split at blanks.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Makes a small image at each of `files`, below `dir`.
void writeVolumes(const TestSupport::TemporaryDirectory& dir, const std::vector<std::string>& files)
{
    for (const auto& file : files) {
        stdfs::create_directories((dir.path() / file).parent_path());
        CommandTestImages::writeVolume(dir.file(file));
    }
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
        expectRefused(dir, wordsOf(expand(c.args)), expand(c.refusal));
    }
}

// Files a run reads that its command line does not name: the other file of a
// header/image pair, and the files its configuration names (from --config,
// from a --config name found beside the executable, or the built-in
// settings), the data kit's beside the executable among them. Each output
// that would replace one is refused before anything is read or written,
// naming the configuration key. The runs are of a copy of the executable with
// the kit files they name, so that a run that wrongly writes one damages the
// copy, never the kit.
TEST(OutputOverwrite, OutputsMayReplaceNoPairFileNorConfiguredFile)
{
    struct Case {
        std::string what;
        std::string args;                     // words; "{d}" stands for the test directory, "{kit}" for the kit's
        std::vector<std::string> files;       // images made first, below the test directory
        std::string refusal;                  // after "Processing failed: "
        std::string config{};                 // text of {d}/c.toml, when given
        std::vector<std::string> kitFiles{};  // kit files the run finds beside the executable
        std::string link{};                   // {d}/grid.nii made first as a link to this kit file
    };
    const Case cases[] = {
        {"centiloid output is the image file of the input pair",
         "centiloid --input {d}/scan.hdr --output {d}/scan.img",
         {"scan.hdr"},
         "The output path must differ from the input path: {d}/scan.img"},
        {"rigid output is the header of the input pair",
         "rigid --input {d}/scan.img --output {d}/scan.hdr",
         {"scan.hdr"},
         "The output path must differ from the input path: {d}/scan.hdr"},
        {"brain-extract mask is the other file of the output pair",
         "brain-extract --input {d}/pet.nii.gz --output {d}/brain.hdr --mask-output {d}/brain.img",
         {"pet.nii.gz"},
         "The brain mask path must differ from the output path: {d}/brain.img"},
        {"normalize output is the kit's padded template",
         "normalize --input {d}/pet.nii.gz --output {kit}/nii/paddedTemplate.nii",
         {"pet.nii.gz"},
         "The output path must differ from the templates.padded path: {kit}/nii/paddedTemplate.nii",
         "",
         {"nii/paddedTemplate.nii"}},
        {"centiloid output is the kit's Centiloid VOI mask",
         "centiloid --input {d}/pet.nii.gz --output {kit}/nii/voi_ctx_2mm.nii",
         {"pet.nii.gz"},
         "The output path must differ from the masks.centiloid_voi path: {kit}/nii/voi_ctx_2mm.nii",
         "",
         {"nii/voi_ctx_2mm.nii"}},
        {"adni-pet-core output links to the kit's ADNI grid",
         "adni-pet-core --tracer abeta --level 3 --input {d}/pet.nii.gz --output {d}/grid.nii",
         {"pet.nii.gz"},
         "The output path must differ from the templates.adni_pet_core path: {d}/grid.nii",
         "",
         {"nii/ADNI_empty.nii"},
         "nii/ADNI_empty.nii"},
        {"brain-extract output is the built-in padded brain mask",
         "brain-extract --input {d}/pet.nii.gz --output {kit}/nii/padded_brain_mask.nii.gz",
         {"pet.nii.gz"},
         "The output path must differ from the masks.padded_brain path: {kit}/nii/padded_brain_mask.nii.gz",
         "",
         {"nii/padded_brain_mask.nii.gz"}},
        {"brain-extract mask is the built-in padded brain mask",
         "brain-extract --input {d}/pet.nii.gz --output {d}/brain.nii.gz --mask-output "
         "{kit}/nii/padded_brain_mask.nii.gz",
         {"pet.nii.gz"},
         "The brain mask path must differ from the masks.padded_brain path: {kit}/nii/padded_brain_mask.nii.gz",
         "",
         {"nii/padded_brain_mask.nii.gz"}},
        {"normalize output is a template of a --config found beside the executable",
         "normalize --config abetaindex.toml --input {d}/pet.nii.gz --output "
         "{kit}/assets/nii/abeta_index/AV45_pc1.nii.gz",
         {"pet.nii.gz"},
         "The output path must differ from the templates.abeta_index_pc1 path: "
         "{kit}/assets/nii/abeta_index/AV45_pc1.nii.gz",
         "",
         {"assets/configs/abetaindex.toml", "assets/nii/abeta_index/AV45_pc1.nii.gz"}},
        {"fillstates output is the ROI its configuration names",
         "fillstates --tracer fbp --config {d}/c.toml --input {d}/pet.nii.gz --output {d}/roi.nii",
         {"pet.nii.gz", "roi.nii"},
         "The output path must differ from the fillstates.tracers.fbp.roi path: {d}/roi.nii",
         "[fillstates.tracers.fbp]\nmean = \"m.nii\"\nstd = \"s.nii\"\nroi = \"{d}/roi.nii\"\n"},
        {"brain-parcellate writes a region mask over the configured brain mask",
         "brain-parcellate --config {d}/c.toml --input {d}/pet.nii.gz --output {d}/out",
         {"pet.nii.gz", "out/intracranial_mask.nii.gz"},
         "The region mask path must differ from the masks.padded_brain path: {d}/out/intracranial_mask.nii.gz",
         "[masks]\npadded_brain = \"{rel}/out/intracranial_mask.nii.gz\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TemporaryDirectory dir;
        const TestSupport::KitCopy kit(c.kitFiles);
        const std::string relative = stdfs::relative(dir.path(), kit.directory()).string();
        const auto expand = [&](const std::string& text) {
            return expanded(text, {{"{d}", dir.path().string()}, {"{kit}", kit.directory()}, {"{rel}", relative}});
        };
        writeVolumes(dir, c.files);
        if (!c.config.empty()) {
            dir.write("c.toml", expand(c.config));
        }
        if (!c.link.empty()) {
            stdfs::create_symlink(kit.file(c.link), dir.path() / "grid.nii");
        }
        expectRefused(dir, wordsOf(expand(c.args)), expand(c.refusal), &kit);
    }
}

// In a preparation batch, an output that would be a file the configuration
// names (a later run would read the image written in its place) fails its
// input alone: nothing is written there and the other input goes on.
TEST(OutputOverwrite, PreparationBatchOutputsMayReplaceNoConfiguredFile)
{
    struct Row {
        std::string command;
        std::vector<std::string> options;
        std::string suffix;  // of the batch output named after each input
    };
    const Row rows[] = {
        {"rigid", {}, "_rigid_aligned.nii"},
        {"adni-pet-core", {"--tracer", "abeta", "--level", "2"}, "_Coreg_Avg.nii"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        TestSupport::TemporaryDirectory dir;
        CommandTestImages::writeVolume(dir.file("in/a.nii.gz"));
        CommandTestImages::writeVolume(dir.file("in/b.nii.gz"));
        const std::string claimed = dir.file("out/a" + row.suffix);
        const std::string configured = stdfs::relative(claimed, RIDIZOVE_RUNTIME_DIR).string();
        const std::string config = dir.write("c.toml", "[models]\nrigid = \"models/registration/rigid.onnx\"\n"
                                                       "[templates]\npadded = \"nii/paddedTemplate.nii\"\n"
                                                       "adni_pet_core = \"nii/ADNI_empty.nii\"\n"
                                                       "[masks]\ncerebral_gray = \"nii/voi_CerebGry_2mm.nii\"\n"
                                                       "padded_brain = \"nii/padded_brain_mask.nii.gz\"\n"
                                                       "centiloid_voi = \"" +
                                                           configured + "\"\n");
        std::vector<std::string> args{row.command, "--batch",       "--input",  dir.file("in"),
                                      "--output",  dir.file("out"), "--config", config};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const auto result = TestSupport::runRidizove(args, dir.path().string());

        EXPECT_EQ(result.exitCode, 1) << result.err;
        const std::string batch = "[" + row.command + "][batch] ";
        EXPECT_EQ(CommandRun::linesStartingWith(result.err, batch),
                  std::vector<std::string>{
                      batch + "Failed a.nii.gz: Output path " + claimed + " of " + dir.file("in/a.nii.gz") +
                      " must differ from the masks.centiloid_voi path: " + RIDIZOVE_RUNTIME_DIR + "/" + configured});
        EXPECT_EQ(CommandRun::linesStartingWith(result.out, batch),
                  std::vector<std::string>{batch + "Processed b.nii.gz"})
            << result.err;
        EXPECT_FALSE(stdfs::exists(claimed));
        EXPECT_TRUE(stdfs::exists(dir.file("out/b" + row.suffix)));
    }
}

// An image output under a name the NIfTI writer cannot take (no NIfTI
// extension, a device, an extension with no stem before it) is refused
// before the work, not after it.
TEST(OutputOverwrite, ImageOutputsTheWriterCannotTakeAreRefusedFirst)
{
    const std::string rule = " must end in .nii or .nii.gz (or .hdr for a header/image pair): ";
    for (const auto& row : kCommands) {
        if (!row.fileInDirectory.empty()) {
            continue;
        }
        for (const std::string name : {"{d}/out.txt", "{d}/out", "/dev/full", "{d}/.nii", "{d}/.nii.gz"}) {
            SCOPED_TRACE(row.name + " " + name);
            TestSupport::TemporaryDirectory dir;
            const std::string input = dir.file("scan.nii.gz");
            if (row.dynamic) {
                CommandTestImages::writeDynamic(input, 3);
            } else {
                CommandTestImages::writeVolume(input);
            }
            std::string output = name;
            if (output.rfind("{d}", 0) == 0) {
                output.replace(0, 3, dir.path().string());
            }
            std::vector<std::string> args{row.name, "--input", input, "--output", output};
            args.insert(args.end(), row.options.begin(), row.options.end());
            const std::size_t ending = output.rfind("/.nii");
            expectRefused(dir, args,
                          ending == std::string::npos
                              ? "The output path" + rule + output
                              : "The output path has no stem before " + output.substr(ending + 1) + ": " + output);
        }
    }
    TestSupport::TemporaryDirectory dir;
    CommandTestImages::writeDynamic(dir.file("dyn.nii.gz"), 3);
    CommandTestImages::writeVolume(dir.file("pet.nii.gz"));
    expectRefused(dir,
                  {"pet-motion-correct", "--input", dir.file("dyn.nii.gz"), "--output", dir.file("mean.nii"),
                   "--save-corrected-dynamic", dir.file("frames.txt")},
                  "The corrected dynamic path" + rule + dir.file("frames.txt"));
    expectRefused(dir,
                  {"brain-extract", "--input", dir.file("pet.nii.gz"), "--output", dir.file("brain.nii"),
                   "--mask-output", dir.file("mask")},
                  "The brain mask path" + rule + dir.file("mask"));
}

// The files a run writes besides its outputs (debug images, the batch log and
// results table) and the outputs of the one command that loads no
// configuration pass the same check against every file the run reads: the
// configuration file, and what it names, reached directly or by a link.
TEST(OutputOverwrite, NoFileARunWritesMayReplaceAFileItReads)
{
    const std::string kit = RIDIZOVE_RUNTIME_DIR;
    struct Case {
        std::string what;
        std::string args;                // words; "{d}" stands for the test directory
        std::vector<std::string> files;  // images made first, below the test directory
        std::string config;              // text of the configuration file, "{rel}" for {d} from the kit
        std::string refusal;             // after "Processing failed: "
        std::string configName = "c.toml";
        std::string label{};  // of the refusal line, when not the command
    };
    const Case cases[] = {
        {"fillstates debug image over the ROI its configuration names",
         "fillstates --tracer fbp --debug --config {d}/c.toml --input {d}/pet.nii.gz --output {d}/r.nii",
         {"pet.nii.gz", "r_elastic_preprocessed.nii"},
         "[fillstates.tracers.fbp]\nmean = \"m.nii\"\nstd = \"s.nii\"\nroi = \"{d}/r_elastic_preprocessed.nii\"\n",
         "The debug image path must differ from the fillstates.tracers.fbp.roi path: {d}/r_elastic_preprocessed.nii"},
        {"normalize debug image over the padded template",
         "normalize --debug --config {d}/c.toml --input {d}/pet.nii.gz --output {d}/r.nii",
         {"pet.nii.gz", "r_rigid_preprocessed.nii"},
         "[templates]\npadded = \"{rel}/r_rigid_preprocessed.nii\"\n",
         "The debug image path must differ from the templates.padded path: {d}/r_rigid_preprocessed.nii"},
        {"centiloid debug image over the rigid model",
         "centiloid --debug --config {d}/c.toml --input {d}/pet.nii.gz --output {d}/r.nii.gz",
         {"pet.nii.gz", "r.nii_rigid.nii"},
         "[models]\nrigid = \"{rel}/r.nii_rigid.nii\"\n",
         "The debug image path must differ from the models.rigid path: {d}/r.nii_rigid.nii"},
        {"rigid iteration image over a link to the padded template",
         "rigid -i --debug --config {d}/c.toml --input {d}/pet.nii.gz --output {d}/r.nii",
         {"pet.nii.gz", "r_rigid3.nii"},
         "[templates]\npadded = \"{rel}/link.nii\"\n",
         "The debug image path must differ from the templates.padded path: {d}/r_rigid3.nii"},
        {"brain-extract warped mask over the mask given on the command line",
         "brain-extract --debug --config {d}/c.toml --input {d}/pet.nii.gz --output {d}/r.nii "
         "--template-mask {d}/r_inverse_warped_channel_0.nii",
         {"pet.nii.gz", "r_inverse_warped_channel_0.nii"},
         "",
         "The debug image path must differ from the template mask path: {d}/r_inverse_warped_channel_0.nii"},
        {"metric batch log over the configuration",
         "centiloid --batch --skip-normalization --config {d}/out/batch_info.txt --input {d}/in --output {d}/out",
         {"in/a.nii.gz"},
         "",
         "The batch log path must differ from the configuration path: {d}/out/batch_info.txt",
         "out/batch_info.txt"},
        {"metric results table over the configuration",
         "abetaload --batch --skip-normalization --config {d}/out/results.csv --input {d}/in --output {d}/out",
         {"in/a.nii.gz"},
         "",
         "The results table path must differ from the configuration path: {d}/out/results.csv",
         "out/results.csv"},
        {"preparation batch log over the configuration",
         "rigid --batch --config {d}/out/batch_info.txt --input {d}/in --output {d}/out",
         {"in/a.nii.gz"},
         "",
         "The batch log path must differ from the configuration path: {d}/out/batch_info.txt",
         "out/batch_info.txt"},
        {"pet-motion-correct output over the template the working folder's configuration names",
         "pet-motion-correct --input {d}/dyn.nii.gz --output {d}/template.nii",
         {"template.nii"},
         "[templates]\npadded = \"{rel}/template.nii\"\n",
         "The output path must differ from the templates.padded path: {d}/template.nii",
         "config.toml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TemporaryDirectory dir;
        const std::string relative = stdfs::relative(dir.path(), kit).string();
        const auto expand = [&](const std::string& text) {
            return expanded(text, {{"{d}", dir.path().string()}, {"{rel}", relative}});
        };
        writeVolumes(dir, c.files);
        CommandTestImages::writeDynamic(dir.file("dyn.nii.gz"), 3);
        stdfs::create_directories(dir.path() / "out");
        dir.write(c.configName, c.config.empty() ? "# settings\n" : expand(c.config));
        if (c.what.find("link") != std::string::npos) {
            stdfs::create_symlink(dir.path() / c.files.back(), dir.path() / "link.nii");
        }
        expectRefused(dir, wordsOf(expand(c.args)), expand(c.refusal));
    }
}

// A debug image may replace no name by which a file the configuration names
// is reached: not a link in a chain of links to it, not a linked folder on
// the way, not another name of it (a hard link) beside the output. Each run
// is refused before anything is written: no debug image is left, and the
// configured file and its links are as they were.
TEST(OutputOverwrite, DebugImagesMayReplaceNoNameOfAConfiguredFile)
{
    const std::string models = "[models]\nrigid = \"models/registration/rigid.onnx\"\n"
                               "affine_voxelmorph = \"models/registration/affine_voxelmorph.onnx\"\n"
                               "affine_voxelmorph_inverse = \"models/registration/affine_voxelmorph.onnx\"\n";
    const std::string masks = models + "[templates]\npadded = \"nii/paddedTemplate.nii\"\n"
                                       "[masks]\npadded_aparc_aseg = \"nii/adni_regions/padded_aparc_aseg.nii.gz\"\n"
                                       "padded_brain = \"{rel}/{file}\"\n";
    enum class Name { Chain, Folder, HardLink };
    struct Case {
        std::string what;
        std::string args;     // words; "{d}" stands for the test directory
        std::string config;   // "{file}" for the configured file, "{rel}" for {d} from the kit
        Name name;            // how the debug image's name reaches the configured file
        std::string image;    // the debug image's name, in {d}
        std::string setting;  // the configured file's
    };
    const std::string options = " --debug --config {d}/c.toml --input {d}/pet.nii.gz --output ";
    const Case cases[] = {
        {"fillstates ROI through a chain of links", "fillstates --tracer fbp" + options + "{d}/r.nii",
         models + "[templates]\npadded = \"nii/paddedTemplate.nii\"\n"
                  "[fillstates.tracers.fbp]\nmean = \"m.nii\"\nstd = \"s.nii\"\nroi = \"{d}/{file}\"\n",
         Name::Chain, "r_rigid.nii", "fillstates.tracers.fbp.roi"},
        {"rigid padded template through a chain of links", "rigid" + options + "{d}/r.nii",
         models + "[templates]\npadded = \"{rel}/{file}\"\n", Name::Chain, "r_rigid.nii", "templates.padded"},
        {"normalize padded template through a linked folder", "normalize" + options + "{d}/r.nii",
         models + "[templates]\npadded = \"{rel}/{file}\"\n", Name::Folder, "r_elastic_preprocessed.nii",
         "templates.padded"},
        {"brain-extract brain mask through a chain of links", "brain-extract" + options + "{d}/r.nii", masks,
         Name::Chain, "r_rigid.nii", "masks.padded_brain"},
        {"brain-extract brain mask under a hard link", "brain-extract" + options + "{d}/r.nii", masks, Name::HardLink,
         "r_rigid.nii", "masks.padded_brain"},
        {"brain-parcellate brain mask through a chain of links", "brain-parcellate" + options + "{d}/out", masks,
         Name::Chain, "out_rigid.nii", "masks.padded_brain"},
        {"brain-parcellate brain mask under a hard link", "brain-parcellate" + options + "{d}/out", masks,
         Name::HardLink, "out_inverse_warped_channel_0.nii", "masks.padded_brain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TemporaryDirectory dir;
        writeVolumes(dir, {"pet.nii.gz", "real/t.nii"});
        const stdfs::path d = dir.path();
        std::string configured = "c1.nii";
        switch (c.name) {
        case Name::Chain:
            stdfs::create_symlink(c.image, d / configured);
            stdfs::create_symlink("real/t.nii", d / c.image);
            break;
        case Name::Folder:
            stdfs::create_symlink(c.image + "/t.nii", d / configured);
            stdfs::create_directory_symlink("real", d / c.image);
            break;
        case Name::HardLink:
            configured = "real/t.nii";
            stdfs::create_hard_link(d / configured, d / c.image);
            break;
        }
        const auto expand = [&](const std::string& text) {
            return expanded(text, {{"{file}", configured},
                                   {"{d}", d.string()},
                                   {"{rel}", stdfs::relative(d, RIDIZOVE_RUNTIME_DIR).string()}});
        };
        dir.write("c.toml", expand(c.config));
        expectRefused(dir, wordsOf(expand(c.args)),
                      "The debug image path must differ from the " + c.setting + " path: " + dir.file(c.image));
    }
}

// Files in other folders that share a debug image's name make one debug
// image, which replaces neither: the run goes on and writes it beside its
// output, and the files are as they were.
TEST(OutputOverwrite, FilesElsewhereSharingADebugImagesNameAreNoReasonToRefuse)
{
    TestSupport::TemporaryDirectory dir;
    writeVolumes(dir, {"pet.nii.gz"});
    stdfs::create_directories(dir.path() / "a");
    stdfs::create_directories(dir.path() / "b");
    stdfs::create_symlink(kitFile("nii/paddedTemplate.nii"), dir.path() / "a" / "r_rigid.nii");
    stdfs::create_symlink(kitFile("nii/voi_CerebGry_2mm.nii"), dir.path() / "b" / "r_rigid.nii");
    const std::string relative = stdfs::relative(dir.path(), RIDIZOVE_RUNTIME_DIR).string();
    const std::string config = dir.write(
        "c.toml", "[models]\nrigid = \"models/registration/rigid.onnx\"\n[templates]\npadded = \"" + relative +
                      "/a/r_rigid.nii\"\n[masks]\ncerebral_gray = \"" + relative + "/b/r_rigid.nii\"\n");
    const auto before = CommandRun::snapshot(dir.path());

    const auto result = TestSupport::runRidizove(
        {"rigid", "--debug", "--config", config, "--input", dir.file("pet.nii.gz"), "--output", dir.file("c/r.nii")},
        dir.path().string());

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(CommandRun::linesStartingWith(result.err, "[rigid] Processing failed").empty()) << result.err;
    EXPECT_TRUE(stdfs::exists(dir.file("c/r_rigid.nii")));
    for (const char* file : {"a/r_rigid.nii", "b/r_rigid.nii", "pet.nii.gz"}) {
        EXPECT_EQ(CommandRun::snapshot(dir.path()).at(file), before.at(file)) << file;
    }
}

// A debug image is written under a temporary name and moved into place, so it
// replaces the name it is saved under and never writes through a link there.
// A run is refused only where that would change what a name it reads leads
// to: the file itself, another name of it (a hard link), a link on the way to
// it (a linked folder among them), or a name a configured file is missing
// under. Every other run goes ahead: over a link to a file it reads by that
// file's own path, over earlier debug images linked to each other, and beside
// a file under the name of a debug image it never saves. A refused run writes
// nothing; a run that goes ahead leaves every file it reads as it was.
TEST(OutputOverwrite, DebugImagesAreRefusedOnlyWhereTheyWouldChangeWhatARunReads)
{
    struct Case {
        std::string what;
        std::string args;                                  // words; "{d}" stands for the test directory
        std::function<void(const stdfs::path& dir)> make;  // what is there before the run
        std::string refusal;                               // after "Processing failed: "; empty: the run goes ahead
        std::vector<std::string> kept{};                   // files the run leaves as they were
        std::vector<std::string> replaced{};               // names the run's debug images now stand under
        std::string config{};                              // more settings, "{rel}" for {d} from the kit
    };
    const std::string rigid = "rigid --debug --config {d}/c.toml --input {d}/pet.nii.gz --output {d}/r.nii";
    const Case cases[] = {
        {"a link to the padded template, which the run reads by its own path",
         rigid,
         [](const stdfs::path& d) { stdfs::create_symlink("real/padded.nii", d / "r_rigid.nii"); },
         "",
         {"real/padded.nii"},
         {"r_rigid.nii"}},
        {"a link to the input, which the run reads by its own path",
         rigid,
         [](const stdfs::path& d) { stdfs::create_symlink("pet.nii.gz", d / "r_rigid_preprocessed.nii"); },
         "",
         {"pet.nii.gz"},
         {"r_rigid_preprocessed.nii"}},
        {"earlier debug images linked to each other",
         rigid,
         [](const stdfs::path& d) {
             stdfs::copy_file(d / "pet.nii.gz", d / "r_rigid_preprocessed.nii");
             stdfs::create_symlink("r_rigid_preprocessed.nii", d / "r_rigid.nii");
         },
         "",
         {"pet.nii.gz"},
         {"r_rigid_preprocessed.nii", "r_rigid.nii"}},
        {"earlier debug images that are hard links of each other",
         rigid,
         [](const stdfs::path& d) {
             stdfs::copy_file(d / "pet.nii.gz", d / "r_rigid_preprocessed.nii");
             stdfs::create_hard_link(d / "r_rigid_preprocessed.nii", d / "r_rigid.nii");
         },
         "",
         {"pet.nii.gz"},
         {"r_rigid_preprocessed.nii", "r_rigid.nii"}},
        {"a hard link of the input under a pass image's name, which one alignment never saves",
         rigid,
         [](const stdfs::path& d) { stdfs::create_hard_link(d / "pet.nii.gz", d / "r_rigid0.nii"); },
         "",
         {"pet.nii.gz", "r_rigid0.nii"},
         {"r_rigid.nii"}},
        {"a hard link of the input under the warp's name, which rigid never saves",
         rigid,
         [](const stdfs::path& d) { stdfs::create_hard_link(d / "pet.nii.gz", d / "r_elastic_preprocessed.nii"); },
         "",
         {"pet.nii.gz", "r_elastic_preprocessed.nii"},
         {"r_rigid.nii"}},
        {"a hard link of the input under a pass the iterative alignment never reaches",
         "rigid -i" + rigid.substr(5),
         [](const stdfs::path& d) { stdfs::create_hard_link(d / "pet.nii.gz", d / "r_rigid6.nii"); },
         "",
         {"pet.nii.gz", "r_rigid6.nii"},
         {"r_rigid0.nii"}},
        {"a hard link of the input under a debug image's name", rigid,
         [](const stdfs::path& d) { stdfs::create_hard_link(d / "pet.nii.gz", d / "r_rigid.nii"); },
         "The debug image path must differ from the input path: {d}/r_rigid.nii"},
        {"a hard link of the input under the name of a pass the iterative alignment may reach",
         "rigid -i" + rigid.substr(5),
         [](const stdfs::path& d) { stdfs::create_hard_link(d / "pet.nii.gz", d / "r_rigid5.nii"); },
         "The debug image path must differ from the input path: {d}/r_rigid5.nii"},
        {"a link the input is read through",
         "rigid --debug --config {d}/c.toml --input {d}/r_rigid.nii --output {d}/r.nii",
         [](const stdfs::path& d) { stdfs::create_symlink("pet.nii.gz", d / "r_rigid.nii"); },
         "The debug image path must differ from the input path: {d}/r_rigid.nii"},
        {"a linked folder on the way to the input",
         "rigid --debug --config {d}/c.toml --input {d}/r_rigid_preprocessed.nii/pet.nii.gz --output {d}/r.nii",
         [](const stdfs::path& d) { stdfs::create_directory_symlink("real", d / "r_rigid_preprocessed.nii"); },
         "The debug image path must differ from the input path: {d}/r_rigid_preprocessed.nii"},
        {"a configured file missing under a debug image's name, which the image would become",
         "centiloid --debug --config {d}/c.toml --input {d}/pet.nii.gz --output {d}/r.nii",
         [](const stdfs::path&) {},
         "The debug image path must differ from the masks.centiloid_voi path: {d}/r_elastic_preprocessed.nii",
         {},
         {},
         "[masks]\ncentiloid_voi = \"{rel}/r_elastic_preprocessed.nii\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TemporaryDirectory dir;
        const stdfs::path d = dir.path();
        writeVolumes(dir, {"pet.nii.gz", "real/pet.nii.gz"});
        stdfs::copy_file(kitFile("nii/paddedTemplate.nii"), d / "real" / "padded.nii");
        const auto expand = [&](const std::string& text) {
            return expanded(text, {{"{d}", d.string()}, {"{rel}", stdfs::relative(d, RIDIZOVE_RUNTIME_DIR).string()}});
        };
        dir.write("c.toml", expand("[models]\nrigid = \"models/registration/rigid.onnx\"\n"
                                   "affine_voxelmorph = \"models/registration/affine_voxelmorph.onnx\"\n"
                                   "[templates]\npadded = \"{rel}/real/padded.nii\"\n" +
                                   c.config));
        c.make(d);
        const auto args = wordsOf(expand(c.args));
        if (!c.refusal.empty()) {
            expectRefused(dir, args, expand(c.refusal));
            continue;
        }
        const auto before = CommandRun::snapshot(d);
        const auto result = TestSupport::runRidizove(args, d.string());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(CommandRun::linesStartingWith(result.err, "[rigid] Processing failed").empty()) << result.err;
        const auto after = CommandRun::snapshot(d);
        const auto entry = [](const std::map<std::string, std::string>& files, const std::string& name) {
            const auto found = files.find(name);
            return found == files.end() ? std::string("nothing") : found->second;
        };
        for (const auto& file : c.kept) {
            EXPECT_EQ(entry(after, file), entry(before, file)) << file;
        }
        for (const auto& name : c.replaced) {
            EXPECT_FALSE(stdfs::is_symlink(d / name)) << name;
            EXPECT_NE(entry(after, name), entry(before, name)) << name;
            EXPECT_NE(entry(after, name), "nothing") << name;
        }
    }
}

}  // namespace
