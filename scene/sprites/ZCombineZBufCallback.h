// Finding the z-buffer image that belongs to a picture, for z-combining and
// for cropping pictures together with their depth.
#pragma once

class Bitmap;

class ZCombineZBufCallback {
public:
    virtual ~ZCombineZBufCallback() = default;
    // The z-buffer image of the picture with one reference for the caller,
    // or null. The base answers null.
    virtual Bitmap* GetZBuffer(Bitmap* image) { return nullptr; }
};

// The z-buffer image of a picture is the bitmap whose name has "ZB" inserted
// before the last four characters of the picture's name ("a.tga" gives
// "aZB.tga"), looked up in the current bitmap group and loaded; only one of
// the picture's own (non-zero) size is given.
class StdZCombineZBufCallback : public ZCombineZBufCallback {
public:
    Bitmap* GetZBuffer(Bitmap* image) override;
};
