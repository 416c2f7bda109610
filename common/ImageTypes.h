#pragma once

// Light names for the image types shared across the code base. Only forward
// declarations: code that touches voxels includes the ITK headers itself.
// A function that only reads an image takes a ConstPointer (a Pointer converts
// to it); one that changes its argument takes a Pointer and says so.

namespace itk {
template <typename TPixel, unsigned int VImageDimension>
class Image;
template <typename TObjectType>
class SmartPointer;
template <unsigned int VDimension>
struct Size;
}  // namespace itk

namespace Common {
using FloatImage = itk::Image<float, 3>;
using FloatImagePointer = itk::SmartPointer<FloatImage>;
using FloatImageConstPointer = itk::SmartPointer<const FloatImage>;
using BinaryImage = itk::Image<unsigned char, 3>;
using BinaryImagePointer = itk::SmartPointer<BinaryImage>;
using BinaryImageConstPointer = itk::SmartPointer<const BinaryImage>;
using FloatImage4D = itk::Image<float, 4>;
using FloatImage4DPointer = itk::SmartPointer<FloatImage4D>;
using FloatImage4DConstPointer = itk::SmartPointer<const FloatImage4D>;
using ImageSize = itk::Size<3>;
}  // namespace Common
