// PDC particle caches: one frame of a sampled particle effect as exported by
// the particle tool. A big-endian file: the magic "PDC ", four int32 fields
// the reader does not interpret, the particle count, the attribute count, then
// the attributes - each a name (int32 length and bytes), a type id and its
// data (one value, or one value per particle).
//
// The reader knows a fixed set of attribute names. Per-particle values go to
// fixed slots of a PDCParticle and set a bit of the particle flags; once-only
// values go to fields of the system and set a bit of the once flags. Names it
// does not know are logged and skipped. PDC files are only read when a
// particle frame has no converted ".fpf" file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Type ids of the attributes.
enum PDCDataType : int32_t {
    PDC_INT = 0,
    PDC_INT_ARRAY = 1,
    PDC_DOUBLE = 2,
    PDC_DOUBLE_ARRAY = 3,
    PDC_VECTOR = 4,
    PDC_VECTOR_ARRAY = 5,
};

// Per-particle attribute flags.
constexpr uint32_t PDC_PP_PARTICLE_ID = 0x1;
constexpr uint32_t PDC_PP_POSITION = 0x2;
constexpr uint32_t PDC_PP_POSITION0 = 0x4;
constexpr uint32_t PDC_PP_BIRTH_POSITION = 0x8;
constexpr uint32_t PDC_PP_VELOCITY = 0x10;
constexpr uint32_t PDC_PP_VELOCITY0 = 0x20;
constexpr uint32_t PDC_PP_ACCELERATION = 0x40;
constexpr uint32_t PDC_PP_BIRTH_TIME = 0x80;
constexpr uint32_t PDC_PP_AGE = 0x100;
constexpr uint32_t PDC_PP_LIFESPAN = 0x200;
constexpr uint32_t PDC_PP_FINAL_LIFESPAN = 0x400;
constexpr uint32_t PDC_PP_RGB = 0x800;
constexpr uint32_t PDC_PP_EMITTER_ID = 0x1000;
constexpr uint32_t PDC_PP_EMITTER_RATE = 0x2000;
constexpr uint32_t PDC_PP_MASS = 0x4000;
constexpr uint32_t PDC_PP_MASS0 = 0x8000;
constexpr uint32_t PDC_PP_OPACITY = 0x10000;
constexpr uint32_t PDC_PP_SPRITE_NUM = 0x20000;
constexpr uint32_t PDC_PP_SPRITE_SCALE_X = 0x40000;
constexpr uint32_t PDC_PP_SPRITE_SCALE_Y = 0x80000;
constexpr uint32_t PDC_PP_SPRITE_TWIST = 0x100000;

// Once-only attribute flags.
constexpr uint32_t PDC_ONCE_OPACITY = 0x1;
constexpr uint32_t PDC_ONCE_POINT_SIZE = 0x2;
constexpr uint32_t PDC_ONCE_LIFESPAN = 0x4;
constexpr uint32_t PDC_ONCE_COLOR_RED = 0x8;
constexpr uint32_t PDC_ONCE_COLOR_GREEN = 0x10;
constexpr uint32_t PDC_ONCE_COLOR_BLUE = 0x20;
constexpr uint32_t PDC_ONCE_MULTI_COUNT = 0x40;
constexpr uint32_t PDC_ONCE_MULTI_RADIUS = 0x80;
constexpr uint32_t PDC_ONCE_SPRITE_NUM = 0x100;
constexpr uint32_t PDC_ONCE_SPRITE_SCALE_X = 0x200;
constexpr uint32_t PDC_ONCE_SPRITE_SCALE_Y = 0x400;
constexpr uint32_t PDC_ONCE_SPRITE_TWIST = 0x800;

// The longest attribute name the reader accepts (the longest known is 15).
constexpr int32_t kPDCMaxAttributeName = 31;

// One particle: 35 slots of eight bytes. Slot 31 holds an int32 (the sprite
// number) in its first four bytes; every other slot is a double.
struct PDCParticle {
    enum Slot {
        PARTICLE_ID = 0,
        POSITION = 1,       // 1, 2, 3
        POSITION0 = 4,      // 4, 5, 6
        BIRTH_POSITION = 7, // 7, 8, 9
        VELOCITY = 10,      // 10, 11, 12
        VELOCITY0 = 13,     // 13, 14, 15
        ACCELERATION = 16,  // 16, 17, 18
        RGB = 19,           // 19, 20, 21: red, green, blue
        BIRTH_TIME = 22,
        AGE = 23,
        LIFESPAN = 24,
        FINAL_LIFESPAN = 25,
        EMITTER_ID = 26,
        EMITTER_RATE = 27,
        MASS = 28,
        MASS0 = 29,
        OPACITY = 30,
        SPRITE_NUM = 31, // int32
        SPRITE_SCALE_X = 32,
        SPRITE_SCALE_Y = 33,
        SPRITE_TWIST = 34,
        SLOT_COUNT = 35,
    };

    double slot[SLOT_COUNT];

    double PositionX() const { return slot[POSITION]; }
    double PositionY() const { return slot[POSITION + 1]; }
    double Red() const { return slot[RGB]; }
    double Green() const { return slot[RGB + 1]; }
    double Blue() const { return slot[RGB + 2]; }
    double Opacity() const { return slot[OPACITY]; }
    int32_t SpriteNum() const;
    void SetSpriteNum(int32_t value);
    double SpriteScaleX() const { return slot[SPRITE_SCALE_X]; }
    double SpriteScaleY() const { return slot[SPRITE_SCALE_Y]; }
    double SpriteTwist() const { return slot[SPRITE_TWIST]; }
};
static_assert(sizeof(PDCParticle) == 280);

class PDCParticleSystem {
public:
    explicit PDCParticleSystem(int32_t particleCount = 0);
    ~PDCParticleSystem();
    PDCParticleSystem(const PDCParticleSystem&) = delete;
    PDCParticleSystem& operator=(const PDCParticleSystem&) = delete;

    // Sets the particle count to exactly `count` records, keeping the old
    // ones and zero-filling new ones (0 frees them). False (nothing changed)
    // for a negative count or when memory runs out.
    bool Resize(int32_t count);

    int32_t GetCount() const { return count; }
    // The particle records. They are allocated when the first per-particle
    // attribute is stored (so a file that only claims many particles costs
    // nothing); until then every particle reads as all zeros.
    const PDCParticle& Particle(int32_t i) const;
    // A record to write; only after AllocateRecords succeeded.
    PDCParticle& Record(int32_t i) { return particles[size_t(i)]; }
    bool HasRecords() const { return !particles.empty(); }
    // Makes sure the zero-filled records exist; false when memory runs out.
    bool AllocateRecords();

    uint32_t particleFlags = 0;
    uint32_t onceFlags = 0;
    double opacity = 0, pointSize = 0, lifespan = 0;
    double colorRed = 0, colorGreen = 0, colorBlue = 0;
    double multiCount = 0, multiRadius = 0;
    int32_t spriteNum = 0;
    double spriteScaleX = 0, spriteScaleY = 0, spriteTwist = 0;

private:
    int32_t count = 0;
    std::vector<PDCParticle> particles;
};

// Reads the loose file of the path (never through the archives); the path
// must stay inside the game folder, and files past 64 MB are refused. Null,
// with the reason logged, when it cannot be opened or read.
PDCParticleSystem* LoadPDC(const char* path);

// Reads a PDC image of `size` bytes. Null, with the reason logged, for any
// fault; every count and length is checked against the bytes that remain.
PDCParticleSystem* ReadPDC(const uint8_t* data, size_t size);

// Stores one attribute whose `count` elements (big-endian, of the type's
// element size) lie at `data`. Unknown names are logged and skipped (true);
// a known name with the wrong type or count is logged and fails.
bool ParsePDCAttribute(const char* name, int32_t type, const uint8_t* data, int32_t count,
                       PDCParticleSystem* system);

// The byte size of one element of a type (4, 8 or 24); 0 for an unknown type.
int PDCElementSize(int32_t type);
