// The frame source of packed character files: the reference-counted object
// through which the sprites of packed animation records name their pictures
// by number (the character builder's combined frames). Files on disk are read
// and written without one, their sprites naming pictures by file name.
//
// Readers and writers hold one reference while they run, so a frame source
// handed to them must be owned through a Ptr.
#pragma once

#include "foundation/Ptr.h"
#include "scene/sprites/Sprite.h"

class FrameSource : public PtrReferenced, public BitmapIdSource, public BitmapIdSink {
public:
    ~FrameSource() override = default;
};
