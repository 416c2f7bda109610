/*
 * Prepares the images, models and configuration that a normalization test runs on, all inside one
 * temporary directory. The constructor leaves a complete set, with an identity VoxelMorph model as
 * the default. A test then swaps in another model or breaks a path by replacing an entry in the
 * shared configuration, so it must do that before the code under test looks the model up.
 */
#include "normalization/NormalizationFixture.h"

#include "common/NiftiIO.h"
#include "normalization/NormalizationTestImages.h"

#include <sstream>

NormalizationFixture::NormalizationFixture()
{
    NormalizationTestImages::registerNiftiIO();
    const std::string paddedPath = scratch.file("padded.nii");
    // Intensity is 1 + 0.01 z, so over the grid's z range of -95 to 95 mm it runs from 0.05 to
    // 1.95 and stays positive.
    Common::nifti::saveImage(
        NormalizationTestImages::paddedGrid([](const itk::Point<double, 3>& p) { return 1.0f + 0.01f * float(p[2]); }),
        paddedPath);
    padded = Common::nifti::loadImage(paddedPath);
    config->templates["padded"] = paddedPath;

    // A scanner-like grid away from the template's origin.
    petPath = scratch.file("pet.nii");
    Common::nifti::saveImage(NormalizationTestImages::makeAxisAligned(itk::Size<3>{{50, 66, 50}}, 4.0, -98.0, -130.0,
                                                                      -98.0,
                                                                      NormalizationTestImages::asymmetricPattern),
                             petPath);
    pet = Common::nifti::loadImage(petPath);

    VoxelMorphTestModels::writeConstantRigid(scratch.file("rigid.onnx"));
    config->models["rigid"] = scratch.file("rigid.onnx");
    VoxelMorphTestModels::Recipe identityModel;
    identityModel.templateImageInput = true;
    identityModel.inverseOutput = true;
    useVoxelMorphModel(identityModel);
}

void NormalizationFixture::useVoxelMorphModel(const VoxelMorphTestModels::Recipe& recipe)
{
    // The counter gives each recipe its own file, voxelmorph0.onnx from the constructor and
    // voxelmorph1.onnx next, so a file written earlier is not overwritten.
    const std::string path = scratch.file("voxelmorph" + std::to_string(models++) + ".onnx");
    VoxelMorphTestModels::write(path, recipe);
    config->models["affine_voxelmorph"] = path;
}

void NormalizationFixture::breakModel(const std::string& name)
{
    config->models[name] = scratch.file("missing-" + name + ".onnx");
}

Common::FloatImagePointer NormalizationFixture::croppedGrid(const NormalizationTestImages::Fill& fill) const
{
    // With the padded origin (95, 127, -95), 2 mm spacing and reversed x and y, this index lies at
    // (79, 95, -79) mm. The cropped voxel centres therefore coincide with padded ones.
    Common::FloatImage::IndexType first{{8, 16, 8}};
    itk::Point<double, 3> origin;
    padded->TransformIndexToPhysicalPoint(first, origin);
    return NormalizationTestImages::make(itk::Size<3>{{79, 95, 79}}, padded->GetSpacing()[0], origin,
                                         padded->GetDirection(), fill);
}

std::vector<std::string> NormalizationFixture::traceEvents(const std::string& trace)
{
    std::vector<std::string> events;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        const auto stamp = line.find(" ms] ");
        if (line.rfind("[debug][", 0) != 0 || stamp == std::string::npos) {
            continue;
        }
        // Skips the five characters of the stamp's end. The name then runs to the next space, or
        // to the end of the line when there is no detail.
        const std::string rest = line.substr(stamp + 5);
        events.push_back(rest.substr(0, rest.find(' ')));
    }
    return events;
}
