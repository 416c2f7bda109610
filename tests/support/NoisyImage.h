#pragma once

#include <itkImage.h>

#include <cstdint>

namespace TestSupport {

// An image of the given size filled with noise, so that even compressed its
// voxels take about as many bytes as they do plain.
template <typename TImage>
typename TImage::Pointer noisyImage(const typename TImage::SizeType& size)
{
    auto image = TImage::New();
    typename TImage::RegionType region;
    region.SetSize(size);
    image->SetRegions(region);
    image->Allocate();
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < image->GetPixelContainer()->Size(); ++i) {
        state = state * 1664525U + 1013904223U;
        image->GetBufferPointer()[i] = static_cast<typename TImage::PixelType>(state >> 8);
    }
    return image;
}

}  // namespace TestSupport
