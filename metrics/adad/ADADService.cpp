/*
 * Scores one image: it is normalized, run through the models of its modality, and the resulting
 * maps are saved beside the output before the numbers are gathered into the result. The modality
 * text is reduced to "tau" or "abeta" first, and that one word then picks the models, the tracer
 * of the normalization, the configuration section and the result's name. Tracer values come from
 * configured lines applied to the score.
 */
#include "metrics/adad/ADADService.h"

#include "common/Filesystem.h"
#include "common/PathUtils.h"
#include "config/IConfiguration.h"
#include "metrics/adad/Decoupler.h"
#include "metrics/shared/ResultBlock.h"

#include <itkImage.h>

#include <iostream>
#include <stdexcept>

namespace Pipeline::Metrics::ADAD {
namespace {

// Runs the modality's models on the image. The decoupler, and with it every
// session, is gone when this returns, before anything is written.
DecoupledResult decouple(const IConfiguration& configuration, const std::string& modality,
                         Common::FloatImageConstPointer image)
{
    // The caller passes a normalized modality, so the key is "tau_decoupler" or "abeta_decoupler".
    const std::string key = modality + "_decoupler";
    const std::vector<std::string> paths = configuration.getModelPaths(key);
    // A configured list of models wins; the single path is looked up when that list is empty.
    // Decoupler can be neither copied nor moved, so both branches must stay plain temporaries that
    // are built directly in the variable.
    const Decoupler decoupler = paths.empty() ? Decoupler(configuration.getModelPath(key)) : Decoupler(paths);
    return decoupler.predict(image);
}

}  // namespace

std::string ADADService::normalizeModality(const std::string& modality)
{
    return Common::path::toLower(modality) == "tau" ? "tau" : "abeta";
}

Shared::NormalizationChoice ADADService::normalizationChoice(const ADADCLIOptions& options)
{
    // Starts from the frame's choice for these options and overrides just the two fields this
    // metric fixes.
    Shared::NormalizationChoice choice = ConfiguredMetricServiceFrame::normalizationChoice(options);
    choice.adniPetCore = true;
    choice.tracer = normalizeModality(options.modality);
    return choice;
}

std::vector<Common::fs::RunFile> ADADService::outputFiles(const ADADCLIOptions& options)
{
    std::vector<Common::fs::RunFile> files = ConfiguredMetricServiceFrame::outputFiles(options);
    // Takes the paths from the same function SaveResults writes to, so the listed files and the
    // written ones cannot drift apart.
    const auto maps = DecoupledResult::mapPaths(options.outputPath);
    files.push_back({"stripped image path", maps[0]});
    files.push_back({"stripped component path", maps[1]});
    files.push_back({"AD probability map path", maps[2]});
    return files;
}

MetricResult ADADService::executeForImage(const ADADCLIOptions& options, const std::string& inputPath,
                                          const std::string& outputPath, const std::string& debugBase) const
{
    const Common::FloatImagePointer image = normalizeAndSave(options, inputPath, outputPath, debugBase);
    const std::string modality = normalizeModality(options.modality);
    const DecoupledResult decoupled = decouple(*configuration, modality, image);
    // SaveResults needs an existing directory and does not create one.
    Common::fs::ensureParentDirectory(outputPath);
    decoupled.SaveResults(outputPath);

    MetricResult result;
    result.name = modality == "tau" ? "ADAD_tau" : "ADAD_abeta";
    // The uncalibrated score; the per-tracer values go into result.values.
    result.value = static_cast<double>(decoupled.score);
    result.values = buildTracerValues(modality, decoupled);
    return result;
}

std::map<std::string, std::pair<float, float>> ADADService::loadTracerCoefficients(const std::string& modality) const
{
    std::map<std::string, std::pair<float, float>> coefficients;
    try {
        for (const auto& [key, text] : configuration->getSection("adad_" + modality + ".tracers")) {
            // The text before the first dot is the tracer, the rest the field: "x.slope" gives
            // tracer "x" and field "slope". Keys without a dot belong to no tracer.
            const std::size_t dot = key.find('.');
            if (dot == std::string::npos) {
                continue;
            }
            float value = 0.0f;
            try {
                value = std::stof(text);
            } catch (const std::invalid_argument&) {
                continue;
            } catch (const std::out_of_range&) {
                continue;
            }
            // Slope and intercept arrive as separate keys in whatever order; the first one seen
            // creates the pair with zeros and the other completes it.
            std::pair<float, float>& entry = coefficients[key.substr(0, dot)];
            const std::string field = key.substr(dot + 1);
            if (field == "slope") {
                entry.first = value;
            } else if (field == "intercept") {
                entry.second = value;
            }
        }
    } catch (const std::exception&) {
        // A section that cannot be read counts as no tracers at all, which makes buildTracerValues
        // fall back to "ADAD_score".
        return {};
    }
    return coefficients;
}

std::map<std::string, float> ADADService::buildTracerValues(const std::string& modality,
                                                            const DecoupledResult& result) const
{
    std::map<std::string, float> values;
    const std::map<std::string, std::pair<float, float>> coefficients = loadTracerCoefficients(modality);
    for (const auto& [tracer, line] : coefficients) {
        // With slope 20, intercept 3 and score 1.5 this gives 30, and the next line stores 33.
        const float scaled = line.first * result.score;
        values[tracer] = scaled + line.second;
    }
    if (coefficients.empty()) {
        values["ADAD_score"] = result.score;
    }
    // Turns the fraction into percent, so 0.25 is reported as 25.
    values["AD_probability"] = 100.0f * result.adProb;
    return values;
}

void ADADService::logMetricResult(const MetricResult& result, const std::string& modality)
{
    Shared::printResultHead("\n=== Refactor ADAD Results (" + normalizeModality(modality) + ") ===", result);
    std::cout << "ADAD score: " << result.value << std::endl;
    Shared::printResultEntries(result);
}

}  // namespace Pipeline::Metrics::ADAD
