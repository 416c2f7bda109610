/*
 * Implements the "adni-pet-core" subcommand, which turns a PET image, or a batch of them, into up
 * to three files: motion-corrected frames (level 1), their average (level 2) and a spatially
 * normalized image (level 3). The options lead to a single or a batch run; both derive one path
 * per level and hand each image to the same guarded routine. An empty path means that the level
 * was not requested. Defacing comes after the data for level 3 has been set aside, so
 * normalization works on an image with the face intact.
 */
#include "commands/AdniPetCoreCLI.h"

#include "commands/AdniPetCoreLevels.h"

#include "app/CLIOptions.h"
#include "commands/PreparationBatch.h"
#include "commands/PreparationCommand.h"
#include "common/Filesystem.h"
#include "common/GridSize.h"
#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "common/RunFile.h"
#include "common/TemporaryNiftiFile.h"
#include "config/IConfiguration.h"
#include "core/Bootstrap.h"
#include "core/FileService.h"
#include "core/ISpatialNormalizationCLI.h"
#include "normalization/ISpatialNormalizationService.h"
#include "preprocessing/ImageDefacer.h"
#include "preprocessing/PetMotionCorrector.h"

#include <argparse/argparse.hpp>
#include <itkImage.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <stdexcept>

namespace Pipeline::SpatialNormalization::Adni {
namespace {

using Preprocessing::ImageDefacer;
using Preprocessing::PetMotionCorrectionResult;
using Preprocessing::PetMotionCorrector;

// Default values make up the whole run description. The label goes in front of each message and
// into the service container, and the flag is copied into the normalization request.
struct RunConfig {
    bool adniPetCore = true;
    const char* label = "adni-pet-core";
};

// Both constants serve the native mask of levels 1 and 2 as well as the template mask of level 3,
// so changing one shifts the defacing of all levels together.
constexpr float kDefacingThreshold = 0.5f;
constexpr float kDefacingMarginMm = 10.0f;

// What one image needs of the configuration, built on first need and at most
// once: the service container and, for defacing, the template masks.
class LazyServices {
public:
    // Keeps references to both arguments, which therefore have to outlive this object.
    LazyServices(const NormalizeCommandOptions& runOptions, const RunConfig& runConfig)
        : options(runOptions), run(runConfig)
    {}

    // The first call also fills config, which is null until then. Later calls return the same
    // container, so defacing and level 3 share one set of services.
    ServiceContainer& container()
    {
        if (!services) {
            services = buildCoreContainer({options.configPath, options.debug, run.label});
            config = services->resolve<IConfiguration>();
        }
        return *services;
    }

    const ImageDefacer& defacer()
    {
        if (!imageDefacer) {
            // Called for its side effect: config has to be set before the mask path can be looked
            // up.
            container();
            brainMask = Common::nifti::loadImage(config->getMaskPath("padded_brain"));
            imageDefacer = std::make_unique<ImageDefacer>(config);
            templateKeepMask = imageDefacer->createTemplateKeepMask(brainMask, kDefacingMarginMm);
        }
        return *imageDefacer;
    }

    // This image and the next are null until defacer() has run, so call it before reading either
    // of them.
    Common::FloatImagePointer brainMask;
    Common::FloatImagePointer templateKeepMask;

private:
    const NormalizeCommandOptions& options;
    const RunConfig& run;
    std::shared_ptr<ServiceContainer> services;
    std::shared_ptr<IConfiguration> config;
    std::unique_ptr<ImageDefacer> imageDefacer;
};

// Does the work for one image and reports failure by throwing; processSingleImage turns that into
// a status. Levels index the path array directly, in slots 1 to 3. The steps depend on their
// order: motion correction or loading, saving what needs no mask, defacing levels 1 and 2, then
// level 3.
void processLevels(const NormalizeCommandOptions& options, const RunConfig& run, const std::string& inputPath,
                   const LevelPaths& outputs, const std::string& debugBase, bool verbose)
{
    const std::string label = run.label;
    // Output folders are prepared before any image work, so a bad destination fails at once and
    // not after a long motion correction.
    for (int level = 1; level <= 3; ++level) {
        if (!outputs[level].empty() && !Common::fs::ensureParentDirectory(outputs[level])) {
            throw std::runtime_error("Failed to prepare output directory: " + outputs[level]);
        }
    }
    const int highest = highestLevel(outputs);
    const bool level1 = !outputs[1].empty();
    const bool level2 = !outputs[2].empty();
    // The file that level 3 will read. It stays the input itself for a 3D image and is replaced
    // below for a 4D one.
    std::string averagePath = inputPath;
    // Declared at function scope because level 3 reads the file near the end, long after the block
    // that creates it.
    Common::fs::TemporaryNiftiFile temporaryAverage;
    PetMotionCorrectionResult motion;
    Common::FloatImagePointer average;
    LazyServices lazy(options, run);

    const int dimension = PetMotionCorrector::inspectImageDimension(inputPath);
    // Defacing and level 3 align the image on grids laid over its field of
    // view: a field far larger than a head is refused before any frame is
    // registered.
    if ((dimension == 3 || dimension == 4) && (highest == 3 || options.deface)) {
        Common::grid::requireSupportedFieldOfFile(inputPath);
    }
    if (dimension == 4) {
        Shared::printLine(label, "] 4D PET detected; motion-correcting each frame to frame 0 before ADNI processing.");
        // The average is needed for levels 2 and 3, and also for defacing, whose native mask is
        // estimated from it. Level 1 alone without defacing skips it; level 1 alone with defacing
        // computes it but does not save it.
        const bool computeAverage = highest > 1 || options.deface;
        motion = PetMotionCorrector().correct(inputPath, level1, computeAverage);
        // With defacing on, saving waits until the mask has been applied further down, so the
        // undefaced frames are not written to the output path.
        if (level1 && !options.deface) {
            PetMotionCorrector::saveCorrectedDynamicImage(motion, outputs[1]);
            Shared::printLine(label, "] Level 1 Coreg saved to " + outputs[1]);
        }
        if (computeAverage) {
            average = motion.averagedImage;
            const bool plainLevel2 = level2 && !options.deface;
            // Nothing has to be handed on to level 3 here. With defacing, the average only stays
            // in memory for the mask step.
            if (highest <= 2) {
                if (plainLevel2) {
                    PetMotionCorrector::saveAveragedImage(motion, outputs[2]);
                    Shared::printLine(label, "] Level 2 Coreg, Avg saved to " + outputs[2]);
                }
            } else if (plainLevel2) {
                // Level 3 starts from the saved level 2 file.
                averagePath = outputs[2];
                PetMotionCorrector::saveAveragedImage(motion, averagePath);
                Shared::printLine(label, "] Level 2 Coreg, Avg saved to " + outputs[2]);
            } else {
                // Level 3 starts from a private copy of the undefaced average.
                temporaryAverage = Common::fs::TemporaryNiftiFile::create();
                // Reached when level 3 is requested either without level 2 or with defacing. The
                // write has to come before the mask step, which blanks this same average in
                // memory; otherwise level 3 would be estimated from a defaced image.
                temporaryAverage.write(average);
                averagePath = temporaryAverage.path();
            }
        }
    } else if (dimension == 3) {
        // A 3D image has no frames to register to each other, so the request is refused instead of
        // being answered with a plain copy.
        if (level1) {
            throw std::invalid_argument("ADNI PET Core level 1 (Coreg) requires a 4D dynamic PET input.");
        }
        // When only level 3 is requested, nothing is loaded here, because normalization reads the
        // input file by its path.
        if (level2) {
            Common::FloatImagePointer image = Common::nifti::loadImage(inputPath);
            if (options.deface) {
                // Kept for the mask step, which saves it once the face is blanked. Level 3 still
                // starts from the untouched input file.
                average = image;
            } else {
                Common::nifti::saveImage(image, outputs[2]);
                Shared::printLine(label,
                                  "] 3D PET treated as an already averaged input; Level 2 saved to " + outputs[2]);
            }
        }
    } else {
        throw std::invalid_argument("adni-pet-core requires a 3D or 4D PET input; received a " +
                                    std::to_string(dimension) + "D image.");
    }

    if (options.deface && (level1 || level2)) {
        // The branches above set an average in each case that gets here: 4D input computes one
        // whenever defacing is on, and 3D input keeps the loaded image for level 2. The check
        // stops a null image from reaching the mask estimation.
        if (!average) {
            throw std::runtime_error("Defacing Level 1/2 requires an averaged PET image");
        }
        // Has to come before the next statement, which reads lazy.brainMask, a field this call
        // fills.
        const ImageDefacer& defacer = lazy.defacer();
        // One mask serves both levels, since the corrected frames and their average come from the
        // same motion correction. The iterative and manual field-of-view options are the ones
        // level 3 uses as well.
        const Common::BinaryImagePointer keep = defacer.createNativeKeepMask(
            average, lazy.brainMask, kDefacingThreshold, options.iterative, options.manualFov, kDefacingMarginMm);
        if (level1) {
            // The mask is applied in place: the call's result is not used, and the next line saves
            // the same motion object.
            ImageDefacer::applyMask(motion.correctedDynamic, keep);
            PetMotionCorrector::saveCorrectedDynamicImage(motion, outputs[1]);
            Shared::printLine(label, "] Level 1 Coreg defaced and saved to " + outputs[1]);
        }
        if (level2) {
            ImageDefacer::applyMask(average, keep);
            Common::nifti::saveImage(average, outputs[2]);
            Shared::printLine(label, "] Level 2 Coreg, Avg defaced and saved to " + outputs[2]);
        }
    }

    if (highest == 3) {
        // Reuses the container if defacing has already built it. Runs that stop at level 1 or 2
        // without defacing do not build one.
        ServiceContainer& services = lazy.container();
        const auto normalizer = services.resolve<ISpatialNormalizationService>();
        const auto files = services.resolve<IFileService>();
        SpatialNormalizationRequest request;
        request.inputPath = averagePath;
        request.iterative = options.iterative;
        request.manualFov = options.manualFov;
        request.debug = options.debug;
        request.debugPrefix = debugBase;
        request.adniPetCore = run.adniPetCore;
        request.tracer = options.tracer;
        request.maxIterations = 5;
        request.convergenceThreshold = 2.0f;
        // The path is empty unless the private copy was created, so the check is skipped when
        // level 3 reads the input or the saved level 2 file.
        if (!temporaryAverage.path().empty()) {
            temporaryAverage.requireOwnFile();
        }
        const SpatialNormalizationResult answer = normalizer->normalize(request);
        if (options.deface) {
            // The returned reference is ignored on purpose; the call makes sure templateKeepMask
            // exists. When level 3 is the only level requested, the native mask step was skipped
            // and this is the first call.
            lazy.defacer();
            ImageDefacer::applyTemplateMask(answer.normalizedImage, lazy.templateKeepMask, kDefacingThreshold);
            Shared::printLine(label, "] Level 3 face voxels set to zero after spatial transform estimation.");
        }
        files->saveNormalizedImage(FileSaveRequest{answer.normalizedImage, outputs[3]});
        // True for a single run and false for batch items, which leave out this closing message.
        if (verbose) {
            std::cout << '\n';
            Shared::printLine(label, "] Level 3 Coreg, Avg, Std Img and Vox Siz saved to " + outputs[3]);
        }
    } else if (verbose) {
        std::cout << '\n';
        Shared::printLine(label,
                          "] Requested export level(s) complete; stopped before Level 3 spatial standardization.");
    }
}

// One image through the requested levels: 0 on success, 1 after the
// "] Processing failed: " line (in `failureText`'s words). Everything of the image, the temporary
// average included, is released before that line is printed.
int processSingleImage(const NormalizeCommandOptions& options, const RunConfig& run, const std::string& inputPath,
                       const LevelPaths& outputs, const std::string& debugBase, bool verbose,
                       const Shared::FailureText& failureText = {})
{
    // A batch passes its own failure wording. A single run leaves it empty and gets a text that
    // names the input and output paths.
    return Shared::runGuarded(
        run.label, [&] { processLevels(options, run, inputPath, outputs, debugBase, verbose); },
        failureText ? failureText : Shared::failureNaming({inputPath, options.outputPath}));
}

// The steps whose debug images a run saves: those of the spatial
// normalization of Level 3, when that level is asked for.
DebugImagePath::Steps debugSteps(const NormalizeCommandOptions& options)
{
    // Levels 1 and 2 do not run the spatial normalization, so without level 3 the list of steps is
    // empty.
    if (std::find(options.levels.begin(), options.levels.end(), 3) == options.levels.end()) {
        return {};
    }
    return DebugImagePath::normalizationSteps(options.iterative, options.manualFov, false);
}

// Each check comes before the starting line is printed: an empty output path or a refused output
// returns 1 without touching the image. The status of the processing is passed on as the result.
int runSingle(NormalizeCommandOptions& options, const RunConfig& run, const std::string& commandLine)
{
    setupDebugOutput(options);
    if (options.outputPath.empty()) {
        Shared::printError(run.label, "] Processing failed: FileService requires a valid output path");
        return 1;
    }
    const LevelPaths outputs = singleLevelPaths(options.levels, options.outputPath);
    // Gets what the run reads together with the level files and debug images it will write, so
    // that a refusal comes before anything is processed.
    if (!Shared::allowOutputs(run.label, options, Shared::runReads(options), levelFiles(outputs),
                              debugSteps(options))) {
        return 1;
    }
    Shared::printStarting(run.label, commandLine);
    const int status = processSingleImage(options, run, options.inputPath, outputs, options.debugBasePath, true);
    if (status == 0) {
        Shared::printLine(run.label, "] Processing completed successfully.");
    }
    return status;
}

// Fills in the settings and leaves the loop over the inputs to runPreparationBatch. The callbacks
// capture local variables by reference, which holds because the batch runs before this function
// returns; they must not be stored for longer.
int runBatch(const NormalizeCommandOptions& options, const RunConfig& run, const std::string& commandLine)
{
    Shared::PreparationBatchSettings settings;
    settings.label = run.label;
    settings.inputPath = options.inputPath;
    settings.outputPath = options.outputPath;
    settings.configPath = options.configPath;
    settings.bidsPattern = options.bidsPattern;
    settings.outputNotEmptyText = "] Output directory must be empty for batch ADNI PET Core processing.";
    settings.itemFailureMessage = "ADNI PET Core normalization failed.";
    // Every requested level's file is claimed, so two inputs of one base name
    // (scan.nii and scan.nii.gz) cannot overwrite each other's levels.
    settings.outputPaths = [&](const std::filesystem::path& input, const std::filesystem::path& directory) {
        std::vector<std::string> claimed;
        for (const auto& path : batchLevelPaths(options.levels, input, directory)) {
            // Levels that were not requested have empty paths and claim nothing: with levels 1 and
            // 3, each input claims two files.
            if (!path.empty()) {
                claimed.push_back(path);
            }
        }
        return claimed;
    };
    const auto outputDirectory = Common::path::fromUtf8(options.outputPath);
    // The debug base follows the output of the highest requested level, or is empty without
    // debugging. The same function serves the batch settings and the processing, so the names
    // given in advance match those used later.
    const auto debugBaseOf = [&](const Shared::PreparationBatchItem& item) {
        const LevelPaths outputs =
            batchLevelPaths(options.levels, Common::path::fromUtf8(item.inputPath), outputDirectory);
        return options.debug ? Common::path::deriveDebugBasePath(outputs[highestLevel(outputs)]) : std::string();
    };
    settings.debugImages = debugBaseOf;
    settings.debugSteps = debugSteps(options);
    // Derives the paths with the same call that outputPaths uses, so the files written are the
    // ones that were claimed.
    settings.process = [&](const Shared::PreparationBatchItem& item) {
        const LevelPaths outputs =
            batchLevelPaths(options.levels, Common::path::fromUtf8(item.inputPath), outputDirectory);
        return processSingleImage(options, run, item.inputPath, outputs, debugBaseOf(item), false,
                                  Shared::itemFailureText(item, options.inputPath));
    };
    return Shared::runPreparationBatch(settings, commandLine);
}

class AdniPetCoreCLI : public ISpatialNormalizationCLI {
public:
    std::string getSubcommandName() const override { return "adni-pet-core"; }

    std::string getDescription() const override { return "Run ADNI PET Core compliant spatial normalization"; }

    void configureArguments(argparse::ArgumentParser& parser) override
    {
        addBaseArguments(parser);
        addSpatialNormalizationArguments(parser);
        parser.add_argument("--method").help("Normalization method").default_value(std::string("rigid_voxelmorph"));
        parser.add_argument("--tracer")
            .help("PET tracer class (abeta, tau, fdg, or dat); DAT uses PPMI-style occipital normalization")
            .required()
            .choices("abeta", "tau", "fdg", "dat");
        // Takes several values at once and may also be repeated: "--level 1 2" and "--level 1
        // --level 2" both give the list 1, 2. There is no parser default, which is why execute
        // asks whether the option was used.
        parser.add_argument("--level")
            .help("Export one or more ADNI preprocessing levels: 1=Coreg, 2=Coreg Avg, 3=Coreg Avg Std Img and Vox "
                  "Siz (default: 3)")
            .nargs(argparse::nargs_pattern::at_least_one)
            .append()
            .choices(1, 2, 3)
            .scan<'i', int>();
        parser.add_argument("--deface")
            .help("Set facial voxels to zero after estimating spatial transforms")
            .default_value(false)
            .implicit_value(true);
    }

    int execute(const argparse::ArgumentParser& subparser, const std::string& commandLine) override
    {
        NormalizeCommandOptions options;
        Shared::readBaseOptions(subparser, options);
        options.method = subparser.get<std::string>("--method");
        options.iterative = subparser.get<bool>("--iterative");
        options.manualFov = subparser.get<bool>("--manual-fov");
        options.tracer = subparser.get<std::string>("--tracer");
        // Without --level an empty list goes to requestedLevels, which settles the levels to
        // export.
        options.levels = requestedLevels(subparser.is_used("--level") ? subparser.get<std::vector<int>>("--level")
                                                                      : std::vector<int>());
        options.deface = subparser.get<bool>("--deface");

        // Lives until the chosen run returns, which matters because the batch callbacks and
        // LazyServices hold references to it.
        const RunConfig run;
        return Shared::isBatchMode(options) ? runBatch(options, run, commandLine)
                                            : runSingle(options, run, commandLine);
    }
};

}  // namespace

// The class is local to this source file, so the rest of the program creates and uses the command
// only through its interface.
std::shared_ptr<ISpatialNormalizationCLI> createCLI()
{
    return std::make_shared<AdniPetCoreCLI>();
}

}  // namespace Pipeline::SpatialNormalization::Adni
