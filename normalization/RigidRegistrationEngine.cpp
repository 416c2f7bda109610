/*
 * Asks an ONNX model for three 3-vectors and converts them into a direction matrix and an origin
 * for an image. The constructor opens the session and keeps the input's name, which predict needs
 * to bind its tensor. predict shares no state with getNewOriginAndDirection: the caller carries
 * the "ac", "pa" and "is" vectors from one to the other. The geometry step places the answers in
 * physical space through the preprocessed grid, builds an orthonormal frame from them, and then
 * rotates the image's own axes into that frame. Bad answers end in exceptions, not in a header.
 */
#include "normalization/RigidRegistrationEngine.h"

#include "common/DebugReporter.h"
#include "normalization/OnnxRuntime.h"

#include <itkImage.h>
#include <itkMatrix.h>
#include <itkPoint.h>

#include <array>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace {

using ImageType = itk::Image<float, 3u>;
using Vec3 = std::array<double, 3>;

// These serve both as the output names requested from the model and as the keys of predict's
// result, and their order must match that of the buffers there.
const char* const kOutputNames[] = {"ac", "pa", "is"};
constexpr std::size_t kValuesPerOutput = 3;

// One intra-op thread; everything else as ONNX Runtime chooses.
Ort::SessionOptions sessionOptions()
{
    Ort::SessionOptions options;
    options.SetLogId("RigidRegistration");
    options.SetIntraOpNumThreads(1);
    return options;
}

// Physical point of a continuous index of `image`, summed in a fixed order so
// that results are reproducible to the last bit.
Vec3 physicalPoint(const ImageType& image, const Vec3& index)
{
    const auto& origin = image.GetOrigin();
    const auto& spacing = image.GetSpacing();
    const auto& direction = image.GetDirection();
    Vec3 point{};
    for (unsigned int r = 0; r < 3; ++r) {
        double sum = origin[r];
        for (unsigned int c = 0; c < 3; ++c) {
            // The grouping is part of the result: floating-point products are not associative, so
            // scaling the index by the spacing first could change the last bit.
            sum += (direction[r][c] * index[c]) * spacing[c];
        }
        point[r] = sum;
    }
    return point;
}

Vec3 difference(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double norm(const Vec3& v)
{
    return std::sqrt(((0.0 + v[0] * v[0]) + v[1] * v[1]) + v[2] * v[2]);
}

// Entries after the third are ignored. Too few values raise std::invalid_argument, which a handler
// for std::runtime_error does not catch, while NaN or infinity raises std::runtime_error.
Vec3 firstThree(const std::vector<float>& values, const char* name)
{
    if (values.size() < kValuesPerOutput) {
        throw std::invalid_argument(std::string("Rigid registration output '") + name + "' must hold 3 values");
    }
    Vec3 result{values[0], values[1], values[2]};
    for (double v : result) {
        if (!std::isfinite(v)) {
            throw std::runtime_error(std::string("Rigid registration model returned a non-finite '") + name + "'");
        }
    }
    return result;
}

}  // namespace

RigidRegistrationEngine::RigidRegistrationEngine(const std::string& modelPath,
                                                 std::shared_ptr<Common::debug::DebugReporter> reporter)
    : debugReporter(std::move(reporter))
{
    Common::debug::ScopedStage stage(debugReporter.get(), "onnx.create_session", modelPath);
    try {
        session = std::make_unique<Ort::Session>(OnnxRuntime::environment(), modelPath.c_str(), sessionOptions());
        inputName = OnnxRuntime::inputNames(*session).at(0);
    } catch (const Ort::Exception& error) {
        std::cerr << "Error loading rigid registration model: " << error.what() << std::endl;
        // The ONNX Runtime type is replaced here so that callers need not know it; its message
        // goes to stderr only.
        throw std::runtime_error("Failed to load rigid registration model.");
    }
}

RigidRegistrationEngine::RigidRegistrationEngine(const std::string& modelPath)
    : RigidRegistrationEngine(modelPath, nullptr)
{}

// Defined here because the header only forward-declares Ort::Session, and unique_ptr needs the
// complete type to delete it.
RigidRegistrationEngine::~RigidRegistrationEngine()
{
    session.reset();
    debugReporter.reset();
}

std::unordered_map<std::string, std::vector<float>> RigidRegistrationEngine::predict(const std::vector<float>& input,
                                                                                     const std::vector<int64_t>& shape)
{
    Common::debug::DebugReporter* const reporter = debugReporter.get();
    Common::debug::ScopedStage whole(reporter, "onnx.predict", "");

    const Ort::MemoryInfo memory = OnnxRuntime::cpuMemory();
    Ort::Value tensor{nullptr};
    {
        // The detail text is built only when a reporter exists, which spares the string work
        // otherwise.
        Common::debug::ScopedStage stage(reporter, "onnx.prepare_input_tensor",
                                         reporter ? "elements=" + std::to_string(input.size()) : std::string());
        // The tensor refers to the caller's memory, so `input` must stay alive and unchanged until
        // Run returns. The default shape stands for 64 * 64 * 64 = 262144 elements.
        tensor = OnnxRuntime::wrapFloats(memory, inputName, input.data(), input.size(),
                                         shape.empty() ? std::vector<int64_t>{1, 1, 64, 64, 64} : shape);
    }

    // The model writes its answers straight into these buffers.
    std::array<std::vector<float>, 3> buffers;
    // Declared after `buffers` so that it is destroyed first: the values point into those vectors.
    std::vector<Ort::Value> outputs;
    {
        Common::debug::ScopedStage stage(reporter, "onnx.prepare_output_tensors", "");
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            // Sized before wrapping, because a later reallocation would leave the tensor with a
            // dangling pointer.
            buffers[i].assign(kValuesPerOutput, 0.0f);
            outputs.push_back(
                OnnxRuntime::wrapFloats(memory, kOutputNames[i], buffers[i].data(), kValuesPerOutput, {1, 3}));
        }
    }
    {
        Common::debug::ScopedStage stage(reporter, "onnx.run_inference", "");
        const char* const inputNames[] = {inputName.c_str()};
        session->Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, kOutputNames, outputs.data(), outputs.size());
    }

    std::unordered_map<std::string, std::vector<float>> result;
    {
        Common::debug::ScopedStage stage(reporter, "onnx.read_outputs", "");
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            result[kOutputNames[i]] = buffers[i];
        }
    }
    return result;
}

// Works on header geometry alone, so it needs no session and changes neither image; the caller
// applies the returned pair.
std::pair<RigidRegistrationEngine::DirectionType, RigidRegistrationEngine::PointType> RigidRegistrationEngine::
    getNewOriginAndDirection(ImageConstPointer preprocessed, ImageConstPointer image, const std::vector<float>& ac,
                             const std::vector<float>& pa, const std::vector<float>& is)
{
    // A non-finite or degenerate answer would otherwise become a NaN header
    // that is saved as if alignment had succeeded.
    const Vec3 acValues = firstThree(ac, "ac");
    const Vec3 paValues = firstThree(pa, "pa");
    const Vec3 isValues = firstThree(is, "is");

    const ImageType& grid = *preprocessed;
    const auto gridSize = grid.GetLargestPossibleRegion().GetSize();

    // "ac" is a fraction of the grid's size per index axis (single precision).
    Vec3 acIndex{};
    for (unsigned int i = 0; i < 3; ++i) {
        // With a size of 64, a fraction of 0.5 gives index 32. The product is rounded to float
        // before it is widened.
        acIndex[i] = static_cast<double>(static_cast<float>(gridSize[i]) * static_cast<float>(acValues[i]));
    }
    const Vec3 anchor = physicalPoint(grid, acIndex);

    // Continuous index of the anchor in the image's own grid.
    const auto& origin = image->GetOrigin();
    const auto& spacing = image->GetSpacing();
    const auto& direction = image->GetDirection();
    const Vec3 offset = difference(anchor, {origin[0], origin[1], origin[2]});
    const auto inverse = direction.GetInverse();
    Vec3 anchorIndex{};
    for (unsigned int r = 0; r < 3; ++r) {
        // Undoes the index-to-point mapping: with identity direction, origin 10, spacing 2 and an
        // anchor at 30, the offset is 20 and the index 10.
        const double t = ((0.0 + inverse[r][0] * offset[0]) + inverse[r][1] * offset[1]) + inverse[r][2] * offset[2];
        anchorIndex[r] = t / spacing[r];
    }

    // "pa" and "is" are directions in voxel units: map them as the difference
    // of two points of the grid.
    const Vec3 gridOrigin = physicalPoint(grid, {0.0, 0.0, 0.0});
    // Subtracting the grid origin cancels the translation: with identity direction and spacing 2,
    // "pa" = (0, 1, 0) becomes (0, 2, 0).
    const Vec3 p = difference(physicalPoint(grid, paValues), gridOrigin);
    const Vec3 q = difference(physicalPoint(grid, isValues), gridOrigin);

    const double qLength = norm(q);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!(qLength > 0.0)) {
        throw std::runtime_error("Rigid registration model returned an 'is' direction of zero length");
    }
    const Vec3 z{q[0] / qLength, q[1] / qLength, q[2] / qLength};

    // The dot product of p and z is rounded to single precision after each term; summing in double
    // would change the low bits of the header.
    float k = static_cast<float>(0.0 + p[0] * z[0]);
    k = static_cast<float>(k + p[1] * z[1]);
    k = static_cast<float>(k + p[2] * z[2]);
    const double projection = k;
    // Removes from p its part along z, leaving y perpendicular to z. For z = (0, 0, 1) and p = (0,
    // 3, 4), k is 4, yRaw is (0, 3, 0) and y is (0, 1, 0).
    const Vec3 yRaw{p[0] - projection * z[0], p[1] - projection * z[1], p[2] - projection * z[2]};
    const double yLength = norm(yRaw);
    if (!(yLength > 0.0)) {
        throw std::runtime_error("Rigid registration model returned a 'pa' direction without a part across 'is'");
    }
    const Vec3 y{yRaw[0] / yLength, yRaw[1] / yLength, yRaw[2] / yLength};
    // The cross product y × z completes a right-handed frame; the example above gives (1, 0, 0).
    const Vec3 x{y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};

    // The rows send x and y to the negative first and second axes and z to the positive third.
    // Negating two rows keeps the determinant at +1, so this is a rotation and not a mirror.
    const double rotation[3][3] = {{-x[0], -x[1], -x[2]}, {-y[0], -y[1], -y[2]}, {z[0], z[1], z[2]}};
    DirectionType newDirection;
    for (unsigned int r = 0; r < 3; ++r) {
        for (unsigned int c = 0; c < 3; ++c) {
            // Rotation times the image's old direction: the existing axes are turned, not replaced
            // by those of the preprocessed grid.
            newDirection[r][c] = (rotation[r][0] * direction[0][c] + rotation[r][1] * direction[1][c]) +
                                 rotation[r][2] * direction[2][c];
        }
    }

    PointType newOrigin;
    const Vec3 scaled{anchorIndex[0] * spacing[0], anchorIndex[1] * spacing[1], anchorIndex[2] * spacing[2]};
    for (unsigned int r = 0; r < 3; ++r) {
        // Chosen so that the anchor's voxel lands on physical (0, 0, 0). With a direction of
        // diag(-1, -1, 1) and scaled = (20, 20, 20), the origin is (20, 20, -20), and adding
        // direction times scaled gives zero.
        newOrigin[r] = -(((0.0 + newDirection[r][0] * scaled[0]) + newDirection[r][1] * scaled[1]) +
                         newDirection[r][2] * scaled[2]);
        // Finite model values do not rule this out, since the image headers and overflow also
        // enter the result.
        if (!std::isfinite(newOrigin[r])) {
            throw std::runtime_error("Rigid registration answer gives a non-finite image origin");
        }
    }
    return {newDirection, newOrigin};
}
