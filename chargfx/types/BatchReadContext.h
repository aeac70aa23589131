// The current batch-read context: while one is set, a picture asked for
// before its data came through a folder read completes that read up to its
// file (the texture loader hook of the bitmaps). Drawing and hit-testing the
// animations of a type whose pictures load in the background set the type.
#pragma once

#include "foundation/Archive/BatchFileReadOperation.h"
#include "render/textures/TextureRect.h"

class BatchReadContext : private TextureLoaderHook {
public:
    // Sets the holder as the context (null: none) until this object goes;
    // the context before it is then set again.
    explicit BatchReadContext(BatchFileReadOperation* npHolder) : _npHolder(npHolder), _npPrevious(g_pTextureLoaderHook)
    {
        g_pTextureLoaderHook = npHolder ? this : nullptr;
    }
    ~BatchReadContext() override { g_pTextureLoaderHook = _npPrevious; }
    BatchReadContext(const BatchReadContext&) = delete;
    BatchReadContext& operator=(const BatchReadContext&) = delete;

private:
    void LoadTexture(const char* npFileName) override
    {
        if (_npHolder)
            _npHolder->CompleteRead(npFileName);
    }

    BatchFileReadOperation* _npHolder;
    TextureLoaderHook* _npPrevious;
};
