// FPFBufferCreator: converts one PDC particle frame into the byte-coded
// particle stream of an FPFBuffer and its shapes.
//
// The stream starts with a header group (a state group) that sets the shape,
// colour and alpha the frame gives once for all particles. The particles then
// follow in counted groups whose records carry every attribute that varies
// from particle to particle. Where a run of neighbouring particles shares
// some of those attributes and writing them once saves at least the minimum
// saving (100 bytes), the run becomes a state group with the shared values
// followed by a counted group whose records omit them.
//
// Shapes are clones of the owner animation's sprites, moved so that the
// particle position is their centre, then scaled and rotated; one shape is
// made per distinct (sprite number, scale x, scale y, twist) and shared by
// every particle that uses it. A shape's bitmap id holds its sprite number.
#pragma once

#include <cstdint>
#include <vector>

class Animation;
class PDCParticleSystem;
class Sprite;

class FPFBufferCreator {
public:
    FPFBufferCreator(const PDCParticleSystem* particles, Animation* owner, int32_t minimumSaving, int32_t originX,
                     int32_t originY, float zoomX, float zoomY);
    ~FPFBufferCreator();
    FPFBufferCreator(const FPFBufferCreator&) = delete;
    FPFBufferCreator& operator=(const FPFBufferCreator&) = delete;

    // count -1: the header group; 0: a state group of the particle at the
    // cursor; n > 0: a counted group of the next n particles.
    bool WriteParticleGroup(uint8_t code, int32_t count);
    // The shape index for a sprite number and transformation (made on first use).
    bool GetShapeNum(int32_t spriteNum, double scaleX, double scaleY, double twist, int16_t* shapeIndex);

    // Allocates the output stream (for tests driving WriteParticleGroup).
    bool Reserve(uint32_t capacity);

    const PDCParticleSystem* particles;
    Animation* owner;
    int32_t originX, originY;
    float zoomX, zoomY;
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    int32_t cursor = 0;
    int32_t minimumSaving;

    struct ShapeCacheEntry {
        int32_t spriteNum;
        double scaleX, scaleY, twist;
        int16_t shapeIndex;
    };
    std::vector<ShapeCacheEntry> shapeCache;
    std::vector<Sprite*>* shapes = nullptr;
};

// The conversion. On success the creator hands over the stream (new[]), its
// size and the shape array, and keeps nothing.
bool CreateFPFBuffer(FPFBufferCreator* creator, uint8_t** data, uint32_t* size, std::vector<Sprite*>** shapes);

// A candidate run of the encoder: particles first..last share the `shared`
// attribute bits. Exposed for tests.
struct FPFRun {
    int32_t first, last;
    uint8_t shared;
};
// The runs the encoder chooses for a particle frame (sorted by first), with
// the per-particle code; for tests.
std::vector<FPFRun> ChooseFPFRuns(const PDCParticleSystem& particles, int32_t minimumSaving);
