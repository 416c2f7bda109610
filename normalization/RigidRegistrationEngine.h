#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ImageTypes.h"

// Declared without default arguments so that the ITK headers may follow;
// callers of getNewOriginAndDirection include itkImage.h.
namespace itk {
template <typename T, unsigned int NRows, unsigned int NColumns>
class Matrix;
template <typename TCoordRep, unsigned int NPointDimension>
class Point;
}  // namespace itk

namespace Common::debug {
class DebugReporter;
}

namespace Ort {
struct Session;
}

// Runs the rigid model on a 64^3 preprocessed image and turns its answers
// ("ac", "pa", "is", in the 64^3 grid's index space) into a new header for
// the input image: "ac" becomes the origin, the axes follow "pa" and "is".
class RigidRegistrationEngine {
public:
    using ImagePointer = Common::FloatImagePointer;
    using ImageConstPointer = Common::FloatImageConstPointer;
    using DirectionType = itk::Matrix<double, 3u, 3u>;
    using PointType = itk::Point<double, 3u>;

    RigidRegistrationEngine(const std::string& modelPath, std::shared_ptr<Common::debug::DebugReporter> reporter);
    explicit RigidRegistrationEngine(const std::string& modelPath);
    ~RigidRegistrationEngine();

    RigidRegistrationEngine(const RigidRegistrationEngine&) = delete;
    RigidRegistrationEngine& operator=(const RigidRegistrationEngine&) = delete;

    // `input` is wrapped, not copied; an empty `shape` means [1, 1, 64, 64, 64].
    std::unordered_map<std::string, std::vector<float>> predict(const std::vector<float>& input,
                                                                const std::vector<int64_t>& shape);

    // Reads only the geometry of both images; returns (direction, origin).
    // Throws std::runtime_error for an answer that cannot define a header.
    static std::pair<DirectionType, PointType> getNewOriginAndDirection(ImageConstPointer preprocessed,
                                                                        ImageConstPointer image,
                                                                        const std::vector<float>& ac,
                                                                        const std::vector<float>& pa,
                                                                        const std::vector<float>& is);

private:
    // The model's session in the process's ONNX Runtime environment.
    std::unique_ptr<Ort::Session> session;
    std::string inputName;  // the model's first input, whatever it is called
    std::shared_ptr<Common::debug::DebugReporter> debugReporter;
};
