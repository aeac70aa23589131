/*
 * Turns the bytes of one big-endian particle frame into a PDCParticleSystem. LoadPDC takes a path,
 * checks it, reads the whole file into memory and passes the bytes to ReadPDC, which walks the
 * attributes with a position that never passes the end of the data. Each attribute goes to
 * ParsePDCAttribute, which finds its name in one of two tables and stores the values in the
 * particle records or in a field of the system. The records come into being with the first
 * per-particle attribute, so AllocateRecords has to succeed before Record is used. Failures are
 * reported where they are found and reach the caller as null or false.
 */
#include "scene/particles/PDCParticles.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "platform/files/Files.h"

namespace {

// Fixed header: magic, four uninterpreted int32, particle count, attribute count.
constexpr size_t kHeaderSize = 28;
// The largest file read: far beyond any particle frame.
constexpr size_t kMaxFileSize = size_t(64) << 20;

// Each byte is widened to uint32_t before its shift, since a byte of 0x80 or more shifted by 24 as
// a plain int would reach the sign bit. Bytes 00 00 01 02 give 258 whatever the byte order of the
// machine.
uint32_t BigU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

int32_t BigI32(const uint8_t* p) { return int32_t(BigU32(p)); }

double BigDouble(const uint8_t* p)
{
    // The high word comes first. The bits are copied with memcpy because attribute names have
    // arbitrary lengths, so the data after them need not be aligned for a double.
    const uint64_t bits = (uint64_t(BigU32(p)) << 32) | uint64_t(BigU32(p + 4));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A double truncated toward zero into an int32; values outside the range
// (and NaN) saturate instead of being undefined.
int32_t TruncateToInt32(double v)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    // Only values strictly inside the int32 range get here, so the cast is defined; -2.7 becomes
    // -2.
    return int32_t(v);
}

// Element i of a scalar attribute (int32 or double) as a double.
double ScalarAt(int32_t type, const uint8_t* data, int32_t i)
{
    // Anything but the two int types is read with a stride of eight bytes, so a vector type must
    // be ruled out before the call, as ParsePDCAttribute does. An int32 converts to double without
    // loss.
    if (type == PDC_INT || type == PDC_INT_ARRAY)
        return double(BigI32(data + size_t(i) * 4));
    return BigDouble(data + size_t(i) * 8);
}

// Element i of a scalar attribute as an int32 (doubles truncated toward zero).
int32_t IntAt(int32_t type, const uint8_t* data, int32_t i)
{
    if (type == PDC_INT || type == PDC_INT_ARRAY)
        return BigI32(data + size_t(i) * 4);
    return TruncateToInt32(BigDouble(data + size_t(i) * 8));
}

// Decides how many slots an attribute fills: one for Scalar, three consecutive ones for Vector.
enum class Shape { Scalar, Vector };

struct PerParticleName {
    const char* name;
    Shape shape;
    // For a Vector row this is the first of its three slots.
    int slot;
    uint32_t flag;
};

// Searched from the top with an exact, case-sensitive comparison. A new row needs a slot range and
// a flag bit that no other row uses, or two attributes would overwrite each other.
const PerParticleName kPerParticle[] = {
    {"particleId", Shape::Scalar, PDCParticle::PARTICLE_ID, PDC_PP_PARTICLE_ID},
    {"position", Shape::Vector, PDCParticle::POSITION, PDC_PP_POSITION},
    {"position0", Shape::Vector, PDCParticle::POSITION0, PDC_PP_POSITION0},
    {"birthPosition", Shape::Vector, PDCParticle::BIRTH_POSITION, PDC_PP_BIRTH_POSITION},
    {"velocity", Shape::Vector, PDCParticle::VELOCITY, PDC_PP_VELOCITY},
    {"velocity0", Shape::Vector, PDCParticle::VELOCITY0, PDC_PP_VELOCITY0},
    {"acceleration", Shape::Vector, PDCParticle::ACCELERATION, PDC_PP_ACCELERATION},
    {"birthTime", Shape::Scalar, PDCParticle::BIRTH_TIME, PDC_PP_BIRTH_TIME},
    {"age", Shape::Scalar, PDCParticle::AGE, PDC_PP_AGE},
    {"lifespanPP", Shape::Scalar, PDCParticle::LIFESPAN, PDC_PP_LIFESPAN},
    {"finalLifespanPP", Shape::Scalar, PDCParticle::FINAL_LIFESPAN, PDC_PP_FINAL_LIFESPAN},
    {"rgbPP", Shape::Vector, PDCParticle::RGB, PDC_PP_RGB},
    {"emitterId", Shape::Scalar, PDCParticle::EMITTER_ID, PDC_PP_EMITTER_ID},
    {"emitterRatePP", Shape::Scalar, PDCParticle::EMITTER_RATE, PDC_PP_EMITTER_RATE},
    {"mass", Shape::Scalar, PDCParticle::MASS, PDC_PP_MASS},
    {"mass0", Shape::Scalar, PDCParticle::MASS0, PDC_PP_MASS0},
    {"opacityPP", Shape::Scalar, PDCParticle::OPACITY, PDC_PP_OPACITY},
    {"spriteNumPP", Shape::Scalar, PDCParticle::SPRITE_NUM, PDC_PP_SPRITE_NUM},
    {"spriteScaleXPP", Shape::Scalar, PDCParticle::SPRITE_SCALE_X, PDC_PP_SPRITE_SCALE_X},
    {"spriteScaleYPP", Shape::Scalar, PDCParticle::SPRITE_SCALE_Y, PDC_PP_SPRITE_SCALE_Y},
    {"spriteTwistPP", Shape::Scalar, PDCParticle::SPRITE_TWIST, PDC_PP_SPRITE_TWIST},
};

// Ties a once-only name to its flag and, through a pointer to member, to the double it fills, so
// one assignment in ParsePDCAttribute serves nearly all rows.
struct OnceName {
    const char* name;
    uint32_t flag;
    double PDCParticleSystem::*field; // null for spriteNum (an int32)
};

const OnceName kOnce[] = {
    {"opacity", PDC_ONCE_OPACITY, &PDCParticleSystem::opacity},
    {"pointSize", PDC_ONCE_POINT_SIZE, &PDCParticleSystem::pointSize},
    {"lifespan", PDC_ONCE_LIFESPAN, &PDCParticleSystem::lifespan},
    {"colorRed", PDC_ONCE_COLOR_RED, &PDCParticleSystem::colorRed},
    {"colorGreen", PDC_ONCE_COLOR_GREEN, &PDCParticleSystem::colorGreen},
    {"colorBlue", PDC_ONCE_COLOR_BLUE, &PDCParticleSystem::colorBlue},
    {"multiCount", PDC_ONCE_MULTI_COUNT, &PDCParticleSystem::multiCount},
    {"multiRadius", PDC_ONCE_MULTI_RADIUS, &PDCParticleSystem::multiRadius},
    {"spriteNum", PDC_ONCE_SPRITE_NUM, nullptr},
    {"spriteScaleX", PDC_ONCE_SPRITE_SCALE_X, &PDCParticleSystem::spriteScaleX},
    {"spriteScaleY", PDC_ONCE_SPRITE_SCALE_Y, &PDCParticleSystem::spriteScaleY},
    {"spriteTwist", PDC_ONCE_SPRITE_TWIST, &PDCParticleSystem::spriteTwist},
};

// Stands in for every particle of a system without records. It has static lifetime, so the
// reference Particle returns stays valid.
const PDCParticle kZeroParticle{};

bool Fail(const char* message)
{
    Report(message);
    return false;
}

} // namespace

// ---- records ------------------------------------------------------------------------------

int32_t PDCParticle::SpriteNum() const
{
    int32_t v;
    std::memcpy(&v, &slot[SPRITE_NUM], sizeof v);
    return v;
}

void PDCParticle::SetSpriteNum(int32_t value)
{
    // Clears all eight bytes first, as the int32 covers only four of them; otherwise the rest
    // would keep parts of an earlier value.
    slot[SPRITE_NUM] = 0.0;
    std::memcpy(&slot[SPRITE_NUM], &value, sizeof value);
}

// Only the count is stored here and a negative one becomes 0. From then on the vector is either
// empty or holds exactly count records.
PDCParticleSystem::PDCParticleSystem(int32_t particleCount) : count(particleCount > 0 ? particleCount : 0) {}

PDCParticleSystem::~PDCParticleSystem() = default;

bool PDCParticleSystem::Resize(int32_t newCount)
{
    if (newCount < 0)
        return false;
    try {
        // Without records a positive count changes only the number, and the records stay
        // unallocated until AllocateRecords. With records the vector must follow, or Particle and
        // Record would index past its end.
        if (!particles.empty() || newCount == 0)
            particles.resize(size_t(newCount), PDCParticle{});
        if (newCount == 0)
            particles.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Set only after the vector has changed, so running out of memory leaves the count and the
    // records in agreement.
    count = newCount;
    return true;
}

bool PDCParticleSystem::AllocateRecords()
{
    // Existing records must survive: a second per-particle attribute calls this again, and
    // assigning anew would wipe the values of the first. A count of 0 succeeds without creating
    // any record.
    if (!particles.empty() || count == 0)
        return true;
    try {
        particles.assign(size_t(count), PDCParticle{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const PDCParticle& PDCParticleSystem::Particle(int32_t i) const
{
    // The index is not checked, so the caller keeps it from 0 to count - 1.
    return particles.empty() ? kZeroParticle : particles[size_t(i)];
}

// ---- attributes ------------------------------------------------------------------------------

int PDCElementSize(int32_t type)
{
    switch (type) {
    case PDC_INT:
    case PDC_INT_ARRAY:
        return 4;
    case PDC_DOUBLE:
    case PDC_DOUBLE_ARRAY:
        return 8;
    case PDC_VECTOR:
    case PDC_VECTOR_ARRAY:
        return 24;
    default:
        return 0;
    }
}

// Tries the per-particle names, then the once-only names. A flag is set only after its values are
// stored, so a set bit means the data is there. An attribute that occurs twice overwrites its
// earlier values.
bool ParsePDCAttribute(const char* name, int32_t type, const uint8_t* data, int32_t count,
                       PDCParticleSystem* system)
{
    if (!name || !system)
        return false;
    for (const PerParticleName& entry : kPerParticle) {
        if (std::strcmp(entry.name, name) != 0)
            continue;
        // Single values are refused here even for a system of one particle; the type itself has to
        // be an array. Scalars may come as int32 or double, vectors only as vector arrays.
        const bool typeOk = entry.shape == Shape::Vector ? type == PDC_VECTOR_ARRAY
                                                         : (type == PDC_INT_ARRAY || type == PDC_DOUBLE_ARRAY);
        // The count must equal the system's, because the loop below writes that many records
        // without a further check.
        if (!typeOk || count != system->GetCount() || count < 1 || !data) {
            const std::string message =
                std::string("PDC Parser input error: attribute \"") + name + "\" should exist for all particles";
            return Fail(message.c_str());
        }
        if (!system->AllocateRecords())
            return Fail("Load PDC failed: error allocating memory.");
        for (int32_t i = 0; i < count; ++i) {
            PDCParticle& p = system->Record(i);
            if (entry.shape == Shape::Vector) {
                // Elements are packed 24 bytes apart: for i = 2 the three doubles start at bytes
                // 48, 56 and 64.
                const uint8_t* v = data + size_t(i) * 24;
                p.slot[entry.slot] = BigDouble(v);
                p.slot[entry.slot + 1] = BigDouble(v + 8);
                p.slot[entry.slot + 2] = BigDouble(v + 16);
            } else if (entry.slot == PDCParticle::SPRITE_NUM) {
                // This slot holds an int32, so a double stored in it would make SpriteNum return
                // half of the double's bits.
                p.SetSpriteNum(IntAt(type, data, i));
            } else {
                p.slot[entry.slot] = ScalarAt(type, data, i);
            }
        }
        system->particleFlags |= entry.flag;
        return true;
    }
    for (const OnceName& entry : kOnce) {
        if (std::strcmp(entry.name, name) != 0)
            continue;
        if ((type != PDC_INT && type != PDC_DOUBLE) || count != 1 || !data) {
            const std::string message =
                std::string("PDC Parser input error: attribute \"") + name + "\" should exist only once";
            return Fail(message.c_str());
        }
        // A null member pointer marks the one int32 field, which a pointer to a double member
        // cannot name.
        if (entry.field)
            system->*entry.field = ScalarAt(type, data, 0);
        else
            system->spriteNum = IntAt(type, data, 0);
        system->onceFlags |= entry.flag;
        return true;
    }
    Report("PDC Parser input: unsupported or invalid attribute name:");
    Report(name);
    return true;
}

// ---- reading ----------------------------------------------------------------------------------

PDCParticleSystem* ReadPDC(const uint8_t* data, size_t size)
{
    if (!data || size < kHeaderSize) {
        Report("Load PDC failed: couldn't read file header.");
        return nullptr;
    }
    if (std::memcmp(data, "PDC ", 4) != 0) {
        Report("Load PDC failed: the file is not in PDC format.");
        return nullptr;
    }
    // The magic takes 4 bytes and the uninterpreted fields 16, which puts the two counts at
    // offsets 20 and 24.
    const int32_t particleCount = BigI32(data + 20);
    const int32_t attributeCount = BigI32(data + 24);
    if (particleCount <= 0) {
        Report("Load PDC failed: the file contains no particles.");
        return nullptr;
    }
    // Every failure from here on must leave through failAll, which deletes the system. An
    // attribute count of zero or below skips the loop and gives a system whose particles all read
    // as zeros.
    auto* system = new PDCParticleSystem(particleCount);
    size_t pos = kHeaderSize;
    auto failAll = [&](const char* message) -> PDCParticleSystem* {
        Report(message);
        delete system;
        return nullptr;
    };
    char name[kPDCMaxAttributeName + 1];
    for (int32_t a = 0; a < attributeCount; ++a) {
        // The position never exceeds the size, so the subtraction cannot wrap. Each check compares
        // a need with the bytes left instead of adding to the position.
        if (size - pos < 4)
            return failAll("Load PDC failed: error reading length of attribute name from file.");
        const int32_t nameLength = BigI32(data + pos);
        pos += 4;
        if (nameLength < 0 || size_t(nameLength) > size - pos)
            return failAll("Load PDC failed: error reading attribute name from file.");
        // Keeps the copy within the buffer: 31 bytes at most, with the terminator at index 31 at
        // the latest.
        if (nameLength > kPDCMaxAttributeName)
            return failAll("Load PDC failed: attribute name longer than 31 characters.");
        std::memcpy(name, data + pos, size_t(nameLength));
        name[nameLength] = '\0';
        pos += size_t(nameLength);
        if (size - pos < 4)
            return failAll("Load PDC failed: error reading data type id from file.");
        const int32_t type = BigI32(data + pos);
        pos += 4;
        const int elementSize = PDCElementSize(type);
        if (elementSize == 0)
            return failAll("Load PDC failed: invalid attribute data type.");
        const bool isArray = type == PDC_INT_ARRAY || type == PDC_DOUBLE_ARRAY || type == PDC_VECTOR_ARRAY;
        // The element count is not stored with the attribute; it follows from the type and the
        // header's particle count.
        const int32_t count = isArray ? particleCount : 1;
        // 64-bit product: a count of up to 2^31 elements of 24 bytes cannot overflow.
        const uint64_t bytes = uint64_t(count) * uint64_t(elementSize);
        // Must come before ParsePDCAttribute, which is given no byte limit. A vector array for
        // 1000 particles needs 24000 bytes.
        if (bytes > uint64_t(size - pos))
            return failAll("Load PDC failed: error reading attribute data from file.");
        if (!ParsePDCAttribute(name, type, data + pos, count, system))
            return failAll("Load PDC failed: error reading attributes from file");
        // Also steps over the data of unknown names, for which ParsePDCAttribute returned true.
        // Bytes after the last attribute are ignored, and the caller owns the returned system.
        pos += size_t(bytes);
    }
    return system;
}

PDCParticleSystem* LoadPDC(const char* path)
{
    // The frame path comes from a data file: like every loose data file it
    // must stay inside the game folder.
    if (path && !LHFS::StaysInGameFolder(path)) {
        Report("LoadPDC failed: the path leaves the game folder:");
        Report(path);
        return nullptr;
    }
    // Only a regular file opens: a named pipe would block the game, a
    // device never end.
    HANDLE file = path ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr)
                       : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        Report("LoadPDC failed: couldn't open file:");
        Report(path ? path : "(null)");
        return nullptr;
    }
    // Never more than a frame can sensibly hold.
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        Report("LoadPDC failed: couldn't read file:");
        Report(path);
        return nullptr;
    }
    // Checked before the buffer is sized, and it also guarantees that the size fits the DWORD
    // passed to ReadFile.
    if (uint64_t(size.QuadPart) > kMaxFileSize) {
        CloseHandle(file);
        Report("Load PDC failed: the file is larger than 64 MB:");
        Report(path);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(size.QuadPart));
    } catch (const std::bad_alloc&) {
        CloseHandle(file);
        Report("Load PDC failed: error allocating memory.");
        return nullptr;
    }
    DWORD got = 0;
    // An empty file skips the read and goes on with zero bytes, which ReadPDC rejects for its
    // missing header.
    const bool read = bytes.empty() || ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr);
    CloseHandle(file);
    if (!read) {
        Report("LoadPDC failed: couldn't read file:");
        Report(path);
        return nullptr;
    }
    // A read may deliver less than the size asked for; cutting the buffer to what arrived makes
    // the checks in ReadPDC count real bytes only.
    bytes.resize(got);
    return ReadPDC(bytes.data(), bytes.size());
}
