#pragma once

#include "config/IConfiguration.h"
#include "core/FileService.h"
#include "normalization/ISpatialNormalizationService.h"

#include <itkImage.h>

#include <map>
#include <string>
#include <vector>

namespace MetricsTest {

// Settings from a map; data paths are returned as stored, so tests can point
// mask keys at files of their own.
class FakeConfiguration : public IConfiguration {
public:
    std::map<std::string, std::string> values;

    std::string getString(const std::string& key, const std::string& defaultValue) const override;
    int getInt(const std::string& key, int defaultValue) const override;
    float getFloat(const std::string& key, float defaultValue) const override;
    bool getBool(const std::string& key, bool defaultValue) const override;
    std::string getModelPath(const std::string& name) const override;
    std::vector<std::string> getModelPaths(const std::string& name) const override;
    std::string getTemplatePath(const std::string& name) const override;
    std::string getMaskPath(const std::string& name) const override;
    std::string getTempDirPath() const override;
    std::map<std::string, std::string> getSection(const std::string& prefix) const override;
    void setString(const std::string& key, const std::string& value) override;
    bool loadFromFile(const std::string& path) override;
    bool loadDefaults() override;
    void printAllConfigurations() const override;
};

// Answers every request with the same image and remembers the requests.
class FakeNormalizationService : public Pipeline::ISpatialNormalizationService {
public:
    explicit FakeNormalizationService(Common::FloatImagePointer image_) : image(std::move(image_)) {}
    Pipeline::SpatialNormalizationResult normalize(const Pipeline::SpatialNormalizationRequest& request) override;

    Common::FloatImagePointer image;
    std::vector<Pipeline::SpatialNormalizationRequest> requests;
};

// Remembers what it was asked to save, writing nothing.
class RecordingFileService : public Pipeline::IFileService {
public:
    void saveNormalizedImage(const Pipeline::FileSaveRequest& request) override { saved.push_back(request); }

    std::vector<Pipeline::FileSaveRequest> saved;
};

}  // namespace MetricsTest
