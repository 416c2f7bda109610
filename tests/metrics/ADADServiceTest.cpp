#include "metrics/adad/ADADService.h"

#include "config/Configuration.h"
#include "metrics/DecouplingScene.h"
#include "metrics/MetricServiceFakes.h"
#include "metrics/RegionScene.h"
#include "metrics/adad/DecoupledResult.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using Pipeline::Metrics::ADAD::ADADCLIOptions;
using Pipeline::Metrics::ADAD::ADADService;
using Values = std::map<std::string, float>;

// A service over a configuration read from TOML text and a normalization that
// answers every request with `image`.
struct ADADScene {
    explicit ADADScene(const std::string& toml, Common::FloatImagePointer image = MetricsTest::makeDecouplingImage())
        : normalization(std::make_shared<MetricsTest::FakeNormalizationService>(image))
    {
        EXPECT_TRUE(configuration->loadFromFile(dir.write("config.toml", toml)));
    }

    ADADService service() const { return ADADService(configuration, normalization, files); }

    TestSupport::TemporaryDirectory dir;
    std::shared_ptr<Configuration> configuration = std::make_shared<Configuration>();
    std::shared_ptr<MetricsTest::FakeNormalizationService> normalization;
    std::shared_ptr<MetricsTest::RecordingFileService> files = std::make_shared<MetricsTest::RecordingFileService>();
};

const std::string kPositionModel = "\"models/testing/decouple_position.onnx\"";

TEST(ADADServiceTest, ModalityIsTauForAnyCaseOfTauElseAbeta)
{
    const std::pair<const char*, const char*> cases[] = {{"tau", "tau"},     {"Tau", "tau"},   {"TAU", "tau"},
                                                         {"abeta", "abeta"}, {"FBP", "abeta"}, {"", "abeta"},
                                                         {"tau ", "abeta"},  {"taus", "abeta"}};
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(ADADService::normalizeModality(given), expected) << "'" << given << "'";
    }
}

// Score 0.5 and AD probability 0.25 with the coefficients of each section.
TEST(ADADServiceTest, TracerValuesFromTheCoefficientSection)
{
    DecoupledResult decoupled;
    decoupled.score = 0.5f;
    decoupled.adProb = 0.25f;
    const float probability = 100.0f * 0.25f;
    struct Case {
        std::string what;
        std::string toml;
        Values expected;
    };
    const Case cases[] = {
        {"no section", "[other]\nx = 1\n", {{"ADAD_score", 0.5f}, {"AD_probability", probability}}},
        {"slope and intercept, intercept only",
         "[adad_abeta.tracers.A]\nslope = 2\nintercept = 1\n[adad_abeta.tracers.B]\nintercept = 3\n",
         {{"A", 2.0f}, {"B", 3.0f}, {"AD_probability", probability}}},
        {"unknown field", "[adad_abeta.tracers.C]\nweight = 5\n", {{"C", 0.0f}, {"AD_probability", probability}}},
        {"slope that is no number",
         "[adad_abeta.tracers.D]\nslope = \"x2\"\nintercept = 4\n",
         {{"D", 4.0f}, {"AD_probability", probability}}},
        {"boolean slope",
         "[adad_abeta.tracers.E]\nslope = true\nintercept = 1\n",
         {{"E", 1.0f}, {"AD_probability", probability}}},
        {"text with blanks and a tail",
         "[adad_abeta.tracers.F]\nslope = \"  2.5mg\"\n",
         {{"F", 1.25f}, {"AD_probability", probability}}},
        {"float stored with six decimals",
         "[adad_abeta.tracers.G]\nslope = 0.1234567\n",
         {{"G", 0.123457f * 0.5f}, {"AD_probability", probability}}},
        {"slope out of the float range",
         "[adad_abeta.tracers.H]\nslope = \"1e60\"\nintercept = 2\n",
         {{"H", 2.0f}, {"AD_probability", probability}}},
        {"key without a dot",
         "[adad_abeta.tracers]\nscale = 3\n",
         {{"ADAD_score", 0.5f}, {"AD_probability", probability}}},
        {"two dots", "[adad_abeta.tracers.a.b]\nslope = 7\n", {{"a", 0.0f}, {"AD_probability", probability}}},
        {"tracer named AD_probability",
         "[adad_abeta.tracers.AD_probability]\nslope = 1\n",
         {{"AD_probability", probability}}},
        {"the other modality's section",
         "[adad_tau.tracers.T]\nslope = 1\n",
         {{"ADAD_score", 0.5f}, {"AD_probability", probability}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ADADScene scene(c.toml);
        EXPECT_EQ(scene.service().buildTracerValues("abeta", decoupled), c.expected);
    }
    ADADScene tau("[adad_tau.tracers.T]\nslope = 3\nintercept = -1\n[adad_abeta.tracers.A]\nslope = 9\n");
    EXPECT_EQ(tau.service().buildTracerValues("tau", decoupled),
              (Values{{"T", 0.5f}, {"AD_probability", probability}}));
    EXPECT_EQ(tau.service().loadTracerCoefficients("tau"),
              (std::map<std::string, std::pair<float, float>>{{"T", {3.0f, -1.0f}}}));
}

// The position-coded model scores input voxel (80, 70, 40); its maps are
// written beside the output image, on the image's grid.
TEST(ADADServiceTest, ScoresTheAdniImageAndWritesTheMapsBesideIt)
{
    struct Case {
        std::string what;
        std::string toml;
        std::string modality;
    };
    const Case cases[] = {
        {"abeta, single path", "[models]\nabeta_decoupler = " + kPositionModel + "\n", "abeta"},
        {"abeta, list of one path", "[models]\nabeta_decoupler = [" + kPositionModel + "]\n", "abeta"},
        {"Tau uses the tau model",
         "[models]\nabeta_decoupler = \"models/absent.onnx\"\ntau_decoupler = " + kPositionModel + "\n", "Tau"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ADADScene scene(c.toml + "[adad_abeta.tracers.A]\nslope = 2\nintercept = 1\n");
        ADADCLIOptions options;
        options.modality = c.modality;
        const std::string output = scene.dir.file("out/sub.nii.gz");

        const auto result = scene.service().executeForImage(options, "in.nii", output, "");

        const bool tau = c.modality == "Tau";
        const float score = MetricsTest::decouplingVoxel(80, 70, 40);
        EXPECT_EQ(result.name, tau ? "ADAD_tau" : "ADAD_abeta");
        EXPECT_EQ(result.value, static_cast<double>(score));
        const Values expected = tau ? Values{{"ADAD_score", score}, {"AD_probability", 25.0f}}
                                    : Values{{"A", 2.0f * score + 1.0f}, {"AD_probability", 25.0f}};
        EXPECT_EQ(result.values, expected);
        ASSERT_EQ(scene.normalization->requests.size(), 1u);
        EXPECT_TRUE(scene.normalization->requests[0].adniPetCore);
        EXPECT_EQ(scene.normalization->requests[0].tracer, tau ? "tau" : "abeta");
        ASSERT_EQ(scene.files->saved.size(), 1u);
        EXPECT_EQ(scene.files->saved[0].outputPath, output);
        for (const char* map :
             {"out/sub_stripped_image.nii.gz", "out/sub_stripped_component.nii.gz", "out/sub_AD_prob_map.nii.gz"}) {
            EXPECT_TRUE(fs::exists(scene.dir.path() / map)) << map;
        }
    }
}

// A failing decoupling writes no map; the normalized image was handed to the
// file service before it.
TEST(ADADServiceTest, RefusedDecouplingWritesNoMap)
{
    struct Case {
        std::string what;
        std::string model;
        Common::FloatImagePointer image;
        std::string message;
    };
    const Case cases[] = {
        {"image off the model grid", kPositionModel, MetricsTest::makeImage([](int, int, int) { return 1.0f; }),
         "Decoupling models need a 160x160x96 image on the ADNI PET Core grid, found 4x4x4"},
        {"short outputs", "\"models/testing/decouple_short_output.onnx\"", MetricsTest::makeDecouplingImage(),
         "Decoupling model output stripped_AD_images_cal holds 512 values, expected 2457600"},
        {"missing model", "\"models/absent.onnx\"", MetricsTest::makeDecouplingImage(), "Filed to load model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ADADScene scene("[models]\nabeta_decoupler = " + c.model + "\n", c.image);
        const std::string output = scene.dir.file("out/sub.nii");
        testing::internal::CaptureStderr();
        try {
            scene.service().executeForImage(ADADCLIOptions{}, "in.nii", output, "");
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(scene.files->saved.size(), 1u);
        EXPECT_FALSE(fs::exists(scene.dir.path() / "out/sub_stripped_image.nii"));
    }
}

TEST(ADADServiceTest, ResultBlock)
{
    const Pipeline::Metrics::MetricResult result{
        "ADAD_tau", 0.65, {{"ADAD_score", 0.65f}, {"AD_probability", 95.2574f}}};
    testing::internal::CaptureStdout();
    ADADService::logMetricResult(result, "TAU");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n=== Refactor ADAD Results (tau) ===\nMetric: ADAD_tau\nADAD score: 0.65\n"
              "  ADAD_score: 0.65\n  AD_probability: 95.2574\n");
}

TEST(ADADServiceTest, ConstructorRefusesMissingServices)
{
    const auto configuration = std::make_shared<MetricsTest::FakeConfiguration>();
    const auto normalization = std::make_shared<MetricsTest::FakeNormalizationService>(nullptr);
    const auto files = std::make_shared<MetricsTest::RecordingFileService>();
    const char* message = "ADADService requires configuration, normalization, and file services";
    EXPECT_NO_THROW(ADADService(configuration, normalization, files));
    for (int missing = 0; missing < 3; ++missing) {
        try {
            ADADService(missing == 0 ? nullptr : configuration, missing == 1 ? nullptr : normalization,
                        missing == 2 ? nullptr : files);
            ADD_FAILURE() << "no exception, service " << missing;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

}  // namespace
