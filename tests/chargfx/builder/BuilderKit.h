// Test kit for the layered character builder: layer-part files made in
// memory from the kit writer, and the pixels of combined frames.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chargfx/builder/CombinedFramePicture.h"
#include "chargfx/builder/LayerPartBuilder.h"
#include "chargfx/files/LayerPartFile.h"
#include "tools/kit/chargfx/LayerPartWriter.h"

namespace builderkit {

inline std::shared_ptr<LayerPartFile> FileOf(const std::vector<uint8_t>& bytes, const char* name = "layer.lp2")
{
    return std::make_shared<LayerPartFile>(name, new SharedBuffer(bytes));
}

inline std::shared_ptr<LayerPartFile> FileOf(const kit::LayerPartDesc& desc, const char* name = "layer.lp2")
{
    return FileOf(kit::LayerPart(desc), name);
}

// The pixels of a combined frame still in memory, row by row.
inline std::vector<uint16_t> PixelsOf(Bitmap* npBitmap)
{
    auto* picture = dynamic_cast<CombinedFramePicture*>(npBitmap);
    if (!picture || !picture->Pixels())
        return {};
    return std::vector<uint16_t>(picture->Pixels(), picture->Pixels() + size_t(picture->width) * picture->height);
}

// A picture of one colour and one depth everywhere.
inline kit::LayerPicture Solid(int32_t left, int32_t top, int32_t width, int32_t height, uint16_t colour,
                               uint8_t depth)
{
    return kit::BoxPicture(left, top, width, height, colour, depth);
}

} // namespace builderkit
