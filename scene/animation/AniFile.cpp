// The animation files.
//
// Packed record (SerialReader / SerialWriter, little-endian):
//   "ANIM", int32 version (0 or 1), x, y, width, height, current, first, last
//   (int32 each), step and state (int8 each, sign-extended), int32 sprite
//   count, the sprite records of the file's version, a map byte and the
//   packed transparency map, the blend, write, colour-op and alpha-op bytes,
//   a vertex-colours byte and their record, a particle-system byte and its
//   record. The writer leaves out the sprites of "pdc" pictures and writes
//   state 8 for an animation with a particle system.
//
// Loose files (absolute offsets, read through the archive file interface):
//   "A000"  base block with old sprite records and a bare map body
//   "A001"  blend byte; base block as A000
//   "A002"  four corner colours; blend byte; base block (sprite records, bare map)
//   "A003"  colour keys; blend byte; base block as A002
//   "A004"  colour keys; blend byte; base block with a full "M000" map record
//   "A005"  as A004, then a blend-operation byte and a particle-system offset
//   "A006"  base block as A004; the four render-state bytes; particle-system
//           and vertex-colours offsets
// Base block: x, y, width, height, current, first, last, step, state (int32
// each), int32 sprite count, the sprite offsets, the map offset (0 = none).
// Old sprite record: bitmap reference, int32 x, int32 y, the delay as a
// double. Colour keys: int32 count, per key four corner colours and a
// duration in milliseconds.
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/FileStreams.h"
#include "scene/GfxIni.h"
#include "scene/LoadingFile.h"
#include "scene/LooseIO.h"
#include "scene/SerialIO.h"
#include "scene/animation/Animation.h"
#include "scene/particles/SampledParticleSystem.h"
#include "scene/sprites/TransparencyMap.h"

namespace {

constexpr const char* kTreeFolder = "graphics\\common\\trees\\";

// Passes reads through and remembers whether the source ran dry.
class CheckedReader : public SerialReader {
public:
    explicit CheckedReader(SerialReader& source) : inner(source) {}
    bool Read(void* buffer, DWORD size) override
    {
        if (inner.Read(buffer, size))
            return true;
        ranDry = true;
        return false;
    }
    SerialReader& inner;
    bool ranDry = false;
};

// Restores the sprite placeholder counter when a read ends.
class PlaceholdersOff {
public:
    PlaceholdersOff() : saved(g_SpritePlaceholderCounter) { g_SpritePlaceholderCounter = -1; }
    ~PlaceholdersOff() { g_SpritePlaceholderCounter = saved; }

private:
    int32_t saved;
};

bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        const auto a = static_cast<unsigned char>(*text), b = static_cast<unsigned char>(*prefix);
        if (!a || std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

bool IsParticleSprite(const Sprite* s)
{
    const char* name = s->GetBitmapName();
    return name && HasExtension(name, "pdc", false);
}

int32_t ClampFrame(int32_t value, int32_t count)
{
    if (value < 0)
        value = 0;
    if (value >= count)
        value = count - 1;
    return value;
}

// A double of the tool files as a whole number of milliseconds (truncated;
// anything outside the int32 range or not a number gives 0).
int32_t DelayFromDouble(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return 0;
    return int32_t(d);
}

// ---- packed body ---------------------------------------------------------------------------------------

enum class BodyRead {
    Complete,
    NestedRefused, // a map, colour or particle record was refused: the body ends there
    Failed,        // the fields or a sprite could not be read
};

BodyRead ReadPackedBody(Animation& a, SerialReader& reader, bool version1, BitmapIdSource* ids)
{
    a.RemoveAllSprites();
    // Whatever part fails, the frame indices end inside the sprites read.
    auto finish = [&a](BodyRead result) {
        const int32_t count = a.GetSpriteCount();
        a.first = ClampFrame(a.first, count);
        a.last = ClampFrame(a.last, count);
        if (!a.particleSystem)
            a.current = ClampFrame(a.current, count);
        return result;
    };
    int32_t v[7] = {};
    for (int32_t& f : v)
        if (!serial::ReadI32(reader, f))
            return finish(BodyRead::Failed);
    a.x = v[0], a.y = v[1], a.width = v[2], a.height = v[3], a.current = v[4], a.first = v[5], a.last = v[6];
    int32_t step = 0, state = 0, count = 0;
    if (!serial::ReadI8(reader, step) || !serial::ReadI8(reader, state))
        return finish(BodyRead::Failed);
    a.step = step;
    a.state = state;
    delete a.particleSystem; // its frame count would outlive the sprites read below
    a.particleSystem = nullptr;
    if (!serial::ReadI32(reader, count))
        return finish(BodyRead::Failed);
    // Sprites are added as they are read, so a lying count runs out of input.
    for (int32_t i = 0; i < count; ++i) {
        auto* s = new Sprite;
        if (!(version1 ? s->ReadPackedV1(reader, ids) : s->ReadPackedV0(reader))) {
            delete s;
            return finish(BodyRead::Failed);
        }
        a.sprites.push_back(s);
    }
    uint8_t flag = 0;
    if (!serial::ReadU8(reader, flag))
        return finish(BodyRead::Failed);
    a.SetTransparencyMap(nullptr);
    if (flag) {
        auto* map = new TransparencyMap;
        if (!map->Read(reader)) {
            delete map;
            return finish(BodyRead::NestedRefused);
        }
        a.SetTransparencyMap(map);
    }
    uint8_t render[4];
    if (!reader.Read(render, 4))
        return finish(BodyRead::Failed);
    a.blend = render[0], a.write = render[1], a.colorOp = render[2], a.alphaOp = render[3];
    a.RemoveVertexColors();
    if (!serial::ReadU8(reader, flag))
        return finish(BodyRead::Failed);
    if (flag) {
        a.vertexColors = new SpriteVertexColors(SpriteVertexColors::kNone);
        if (!a.vertexColors->ReadPacked(reader)) {
            a.RemoveVertexColors();
            return finish(BodyRead::NestedRefused);
        }
    }
    if (!serial::ReadU8(reader, flag))
        return finish(BodyRead::Failed);
    if (flag) {
        PlaceholdersOff placeholders;
        a.particleSystem = new SampledParticleSystem;
        if (!a.particleSystem->Deserialize(reader, &a)) {
            delete a.particleSystem;
            a.particleSystem = nullptr;
            return finish(BodyRead::NestedRefused);
        }
        // An animation with a particle system plays it (the writer writes
        // state 8 for every one), as the loose reader has it.
        a.state = Animation::SAMPLED_PARTICLE_SYSTEM;
        a.ShowParticleFallbackFrame();
    }
    return finish(BodyRead::Complete);
}

// ---- loose reader ----------------------------------------------------------------------------------------

class LooseAniReader {
public:
    LooseAniReader(HANDLE f, Animation& a, int v) : file(f), anim(a), version(v), size(LHFS::GetFileSize(f)) {}

    bool Read()
    {
        if (version == 2 && !ReadCornerColors())
            return false;
        if (version >= 3 && version <= 5 && !ReadColorKeys())
            return false;
        if (version >= 1 && version <= 5) {
            if (!loose::ReadBytes(file, &anim.blend, 1))
                return false;
            DropDefaultColorKeys();
        }
        if (!ReadBaseBlock())
            return false;
        if (version == 2) {
            for (Sprite* s : anim.sprites) {
                s->x2 = s->y2 = s->x3 = s->y3 = s->x4 = s->y4 = 0;
                s->ClassifyCorners();
            }
        }
        if (version == 5) {
            uint8_t blendOperation = 0;
            if (!loose::ReadBytes(file, &blendOperation, 1))
                return false;
            anim.write = uint8_t((anim.write & ~0x70) | ((blendOperation & 7) << 4));
            bool present = false;
            if (!ReadParticleSystem(present))
                return false;
        }
        if (version == 6) {
            uint8_t bytes[4];
            if (!loose::ReadBytes(file, bytes, 4))
                return false;
            anim.blend = bytes[0], anim.write = bytes[1], anim.colorOp = bytes[2], anim.alphaOp = bytes[3];
            // An animation with a particle system plays it: the writer writes
            // its state as 8 and the system's frame as the current one. A
            // record of another state takes state 8 too, so that it reads as
            // it is written back.
            bool present = false;
            if (!ReadParticleSystem(present, true))
                return false;
            if (present) {
                anim.SetCurrentFrame(anim.current);
                anim.current = 0;
            }
            if (!ReadVertexColors())
                return false;
        }
        if (version <= 5)
            NormaliseRenderState();
        return true;
    }

    // The frame indices inside the sprites, whatever was read.
    void ClampFrames()
    {
        const int32_t count = anim.GetSpriteCount();
        anim.first = ClampFrame(anim.first, count);
        anim.last = ClampFrame(anim.last, count);
        if (!anim.particleSystem)
            anim.current = ClampFrame(anim.current, count);
    }

private:
    bool Fits(uint64_t bytes) const
    {
        const DWORD at = loose::Tell(file);
        return size != 0xFFFFFFFFu && at <= size && bytes <= uint64_t(size - at);
    }

    bool ReadCornerColors()
    {
        uint32_t colors[4];
        for (uint32_t& c : colors)
            if (!loose::ReadU32(file, c))
                return false;
        for (int corner = 1; corner <= 4; ++corner)
            anim.SetVertexColorKey(corner, 0, colors[corner - 1], 0, 0, 1);
        return true;
    }

    bool ReadColorKeys()
    {
        int32_t count = 0;
        if (!loose::ReadI32(file, count) || count < 0 || !Fits(uint64_t(count) * 20))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t c[4];
            int32_t duration = 0;
            for (uint32_t& v : c)
                if (!loose::ReadU32(file, v))
                    return false;
            if (!loose::ReadI32(file, duration))
                return false;
            // Each key is built at the next free index: when a first key of
            // default colours was left out, the later keys move up one
            // instead of being split over two keys.
            const int target = anim.GetColorKeyCount();
            for (int corner = 1; corner <= 3; ++corner)
                if (c[corner - 1] != 0xFFFFFFFFu)
                    anim.SetVertexColorKey(corner, target, c[corner - 1], 0, 0, 1);
            if (i != 0 || c[3] != 0xFFFFFFFFu || duration != 0)
                anim.SetVertexColorKey(4, target, c[3], duration, 0, 1);
        }
        anim.ResetDurations();
        return true;
    }

    // Keys that change no corner are dropped; keys that remain make the
    // animation write colour without alpha.
    void DropDefaultColorKeys()
    {
        const int count = anim.GetColorKeyCount();
        if (count == 0)
            return;
        bool colored = false;
        for (int i = 0; i < count && !colored; ++i)
            for (uint32_t c : anim.GetColorKey(i)->colors)
                colored = colored || c != 0xFFFFFFFFu;
        if (!colored)
            anim.RemoveVertexColors();
        if (anim.GetColorKeyCount() > 0)
            anim.write = uint8_t((anim.write & 0xF7) | 7);
    }

    bool ReadSprite()
    {
        auto* s = new Sprite;
        bool ok;
        if (version <= 1) {
            s->bitmap = ReadBitmapRef(file);
            int32_t px = 0, py = 0;
            uint8_t raw[8];
            ok = loose::ReadI32(file, px) && loose::ReadI32(file, py) && loose::ReadBytes(file, raw, 8);
            if (ok) {
                uint64_t bits = 0;
                for (int i = 7; i >= 0; --i)
                    bits = (bits << 8) | raw[i];
                double delay = 0;
                std::memcpy(&delay, &bits, 8);
                s->x1 = px, s->y1 = py;
                s->delay = DelayFromDouble(delay);
                s->ClassifyCorners();
            }
        } else {
            ok = s->LoadSpriteBin(file);
        }
        if (!ok) {
            delete s;
            return false;
        }
        anim.AddSprite(s);
        return true;
    }

    bool ReadBaseBlock()
    {
        int32_t v[9] = {};
        for (int32_t& f : v)
            if (!loose::ReadI32(file, f))
                return false;
        anim.x = v[0], anim.y = v[1], anim.width = v[2], anim.height = v[3];
        anim.current = v[4], anim.first = v[5], anim.last = v[6], anim.state = v[8];
        // The step is +1 or -1; the packed record keeps a byte of it. A wider
        // one would make every pass over the frames overflow or crawl.
        anim.step = std::clamp(v[7], -128, 127);
        int32_t count = 0;
        if (!loose::ReadI32(file, count) || count < 0 || !Fits(uint64_t(count) * 4))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            int32_t offset = 0;
            if (!loose::ReadI32(file, offset))
                return false;
            const DWORD back = loose::Tell(file);
            if (!loose::SeekTo(file, DWORD(offset)) || !ReadSprite() || !loose::SeekTo(file, back))
                return false;
        }
        int32_t mapOffset = 0;
        if (!loose::ReadI32(file, mapOffset))
            return false;
        if (mapOffset != 0) {
            const DWORD back = loose::Tell(file);
            auto* map = new TransparencyMap;
            const bool ok = loose::SeekTo(file, DWORD(mapOffset)) &&
                            (version <= 3 ? map->ReadBody(file) : map->ReadTmap(file));
            if (!ok) {
                delete map;
                return false;
            }
            anim.SetTransparencyMap(map);
            if (!loose::SeekTo(file, back))
                return false;
        }
        // A006 keeps its current frame for the particle system read later.
        const int32_t spriteCount = anim.GetSpriteCount();
        anim.first = ClampFrame(anim.first, spriteCount);
        anim.last = ClampFrame(anim.last, spriteCount);
        if (version <= 5)
            anim.current = ClampFrame(anim.current, spriteCount);
        return true;
    }

    // inParticleState: an animation with a particle system takes state 8.
    bool ReadParticleSystem(bool& present, bool inParticleState = false)
    {
        int32_t offset = 0;
        if (!loose::ReadI32(file, offset))
            return false;
        present = offset != 0;
        if (!present)
            return true;
        if (inParticleState)
            anim.state = Animation::SAMPLED_PARTICLE_SYSTEM;
        const DWORD back = loose::Tell(file);
        if (!loose::SeekTo(file, DWORD(offset)) || !anim.LoadSampledParticleSystem(file)) {
            delete anim.particleSystem;
            anim.particleSystem = nullptr;
            present = false;
            return false;
        }
        anim.ShowParticleFallbackFrame();
        return loose::SeekTo(file, back);
    }

    bool ReadVertexColors()
    {
        int32_t offset = 0;
        if (!loose::ReadI32(file, offset))
            return false;
        if (offset == 0)
            return true;
        const DWORD back = loose::Tell(file);
        return loose::SeekTo(file, DWORD(offset)) && anim.LoadVertexColors(file) && loose::SeekTo(file, back);
    }

    // The old files used blend factors the game draws differently: the
    // destination alpha factors become one and zero, and an animation with
    // colour keys or blending writes colour without alpha.
    void NormaliseRenderState()
    {
        auto convert = [](int factor) { return factor == 7 ? 2 : factor == 8 ? 1 : factor; };
        const int source = convert(anim.blend & 0x0F), destination = convert(anim.blend >> 4);
        anim.blend = uint8_t((destination << 4) | source);
        if (anim.GetColorKeyCount() > 0 || anim.blend != 0)
            anim.write = uint8_t((anim.write & 0xF7) | 7);
    }

    HANDLE file;
    Animation& anim;
    int version;
    DWORD size;
};

// The frame indices a packed record stores when pictures are left out: they
// count the sprites written, followed by the frame pictures the particle
// system brings back when it is read (those of frames without particles that
// the written sprites do not show), and are put in range as the reader puts
// them. A particle system's current frame is its own and stays.
struct WrittenFrames {
    int32_t current, first, last;
};

WrittenFrames FramesAsWritten(const Animation& a, const std::vector<Sprite*>& sprites,
                              const SampledParticleSystem* particles)
{
    std::vector<const char*> shown, restored;
    for (const Sprite* s : sprites)
        if (!IsParticleSprite(s))
            shown.push_back(s->GetBitmapName());
    if (particles) {
        auto isShown = [&](const char* name) {
            for (const std::vector<const char*>* list : {&shown, &restored})
                for (const char* n : *list)
                    if (n && StrCmpIPath(n, name) == 0)
                        return true;
            return false;
        };
        for (const SPSFrame* f : particles->frames) {
            const char* name = f && f->buffer ? f->buffer->GetName() : nullptr;
            if (name && *name && !f->HasUsableBuffer() && !isShown(name))
                restored.push_back(name);
        }
    }
    const int32_t written = int32_t(shown.size());
    const int32_t count = written + int32_t(restored.size());
    auto map = [&](int32_t index) {
        if (index < 0 || size_t(index) >= sprites.size())
            return index;
        int32_t before = 0;
        for (int32_t i = 0; i < index; ++i)
            if (!IsParticleSprite(sprites[size_t(i)]))
                ++before;
        const Sprite* s = sprites[size_t(index)];
        if (IsParticleSprite(s))
            for (size_t r = 0; r < restored.size(); ++r)
                if (s->GetBitmapName() && StrCmpIPath(restored[r], s->GetBitmapName()) == 0)
                    return written + int32_t(r);
        return before;
    };
    WrittenFrames out{a.current, ClampFrame(map(a.first), count), ClampFrame(map(a.last), count)};
    if (!particles)
        out.current = ClampFrame(map(a.current), count);
    return out;
}

// ---- loose writer ---------------------------------------------------------------------------------------------

// Appends a record at the end of the file and patches its offset field.
template <class WriteRecord>
bool AppendRecord(HANDLE file, DWORD field, WriteRecord write)
{
    return loose::PatchU32(file, field, loose::WriteTell(file)) && write();
}

} // namespace

// ---- construction --------------------------------------------------------------------------------------------

Animation::Animation(const char* path) { Load(path); }

Animation::Animation(HANDLE file) { LoadAni(file); }

// ---- packed record ------------------------------------------------------------------------------------------

bool Animation::Load(const char* path)
{
    if (!path)
        return false;
    const LoadingFile loading(path);
    {
        BufferedFile packed;
        packed.SetFlags(BufferedFile::kWholeFile);
        if (packed.Open(path) && Deserialize(packed, nullptr))
            return true;
    }
    HANDLE file = LHFS::CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN);
    if (file != INVALID_HANDLE_VALUE) {
        const bool ok = LoadAni(file);
        LHFS::CloseHandle(file);
        return ok;
    }
    Report((std::string("ERROR: Can't open file: ") + path).c_str());
    return false;
}

bool Animation::Save(const char* path) const
{
    FileWriterWin32 writer;
    if (!path || !writer.Open(path))
        return false;
    const bool ok = Serialize(writer, nullptr);
    writer.Close();
    return ok;
}

bool Animation::Deserialize(SerialReader& reader, BitmapIdSource* ids)
{
    char magic[4];
    if (!reader.Read(magic, 4) || std::memcmp(magic, "ANIM", 4) != 0)
        return false;
    uint32_t version = 0;
    if (!serial::ReadU32(reader, version)) {
        ReportLoading("ERROR: Damaged .ANI record", ".");
        return false;
    }
    if (version > 1) {
        ReportLoading("Unknown version of .ANI file");
        return false;
    }
    // A map, colour or particle record that is refused ends the body early;
    // the record still counts as read. A record that ends early does not.
    CheckedReader checked(reader);
    if (ReadPackedBody(*this, checked, version == 1, ids) == BodyRead::Failed || checked.ranDry) {
        ReportLoading("ERROR: Damaged .ANI record", ".");
        return false;
    }
    if (g_GfxSettings.TimeBiasAnimationsOnLoad) {
        Update();
        RandomizePhase();
    }
    if (sprites.size() == 1) {
        const char* name = sprites[0]->GetBitmapName();
        if (name && StartsWithNoCase(name, kTreeFolder))
            CreateTreeSwing();
    }
    InvalidateBounds();
    return true;
}

bool Animation::DeserializeBody(SerialReader& reader, bool version1, BitmapIdSource* ids)
{
    return ReadPackedBody(*this, reader, version1, ids) == BodyRead::Complete;
}

bool Animation::Serialize(SerialWriter& writer, BitmapIdSink* ids) const
{
    int32_t count = 0;
    for (const Sprite* s : sprites)
        if (!IsParticleSprite(s))
            ++count;
    // Left-out pictures move the frames after them down.
    WrittenFrames frames{current, first, last};
    if (size_t(count) != sprites.size())
        frames = FramesAsWritten(*this, sprites, particleSystem);
    bool ok = writer.Write("ANIM", 4);
    for (int32_t v : {int32_t(1), x, y, width, height, frames.current, frames.first, frames.last})
        ok = serial::WriteI32(writer, v) && ok;
    ok = serial::WriteU8(writer, uint8_t(step)) && ok;
    ok = serial::WriteU8(writer, uint8_t(particleSystem ? SAMPLED_PARTICLE_SYSTEM : state)) && ok;
    ok = serial::WriteI32(writer, count) && ok;
    for (const Sprite* s : sprites)
        if (!IsParticleSprite(s))
            ok = s->WritePackedV1(writer, ids) && ok;
    ok = serial::WriteU8(writer, transparencyMap ? 1 : 0) && ok;
    if (transparencyMap)
        ok = transparencyMap->Write(writer) && ok;
    const uint8_t render[4] = {blend, write, colorOp, alphaOp};
    ok = writer.Write(render, 4) && ok;
    ok = serial::WriteU8(writer, vertexColors ? 1 : 0) && ok;
    if (vertexColors)
        ok = vertexColors->WritePacked(writer) && ok;
    ok = serial::WriteU8(writer, particleSystem ? 1 : 0) && ok;
    if (particleSystem)
        ok = particleSystem->Serialize(writer) && ok;
    return ok;
}

// ---- loose files -----------------------------------------------------------------------------------------

bool Animation::LoadAni(HANDLE file)
{
    char tag[4];
    if (!loose::ReadBytes(file, tag, 4) || tag[0] != 'A' || tag[1] != '0' || tag[2] != '0' || tag[3] < '0' ||
        tag[3] > '6') {
        ReportLoading("Unknown version of ANI file");
        return false;
    }
    LooseAniReader reader(file, *this, tag[3] - '0');
    const bool ok = reader.Read();
    reader.ClampFrames();
    if (!ok) {
        ReportLoading("ERROR: Damaged ANI file", ".");
        InvalidateBounds();
        return false;
    }
    if (g_GfxSettings.TimeBiasAnimationsOnLoad) {
        Update();
        RandomizePhase();
    }
    InvalidateBounds();
    return true;
}

bool Animation::WriteAni(HANDLE file) const
{
    std::vector<const Sprite*> written;
    for (const Sprite* s : sprites)
        if (!IsParticleSprite(s))
            written.push_back(s);
    const int32_t count = int32_t(written.size());
    WrittenFrames frames{current, first, last};
    if (written.size() != sprites.size())
        frames = FramesAsWritten(*this, sprites, particleSystem);
    const int32_t currentWritten = InParticleState() ? particleSystem->current : frames.current;
    bool ok = loose::WriteBytes(file, "A006", 4);
    for (int32_t v : {x, y, width, height, currentWritten, frames.first, frames.last, step})
        ok = ok && loose::WriteI32(file, v);
    ok = ok && loose::WriteI32(file, particleSystem ? SAMPLED_PARTICLE_SYSTEM : state) && loose::WriteI32(file, count);
    const DWORD spriteTable = loose::WriteTell(file);
    for (int32_t i = 0; ok && i < count; ++i)
        ok = loose::WriteI32(file, 0);
    const DWORD mapField = loose::WriteTell(file);
    const uint8_t render[4] = {blend, write, colorOp, alphaOp};
    ok = ok && loose::WriteI32(file, 0) && loose::WriteBytes(file, render, 4);
    const DWORD particleField = loose::WriteTell(file);
    ok = ok && loose::WriteI32(file, 0);
    const DWORD colorsField = loose::WriteTell(file);
    ok = ok && loose::WriteI32(file, 0);
    for (int32_t i = 0; ok && i < count; ++i)
        ok = AppendRecord(file, spriteTable + DWORD(i) * 4, [&] { return written[size_t(i)]->WriteSpriteBin(file); });
    if (ok && transparencyMap)
        ok = AppendRecord(file, mapField, [&] { return transparencyMap->WriteTmap(file); });
    if (ok && particleSystem)
        ok = AppendRecord(file, particleField, [&] { return particleSystem->Save(file); });
    if (ok && vertexColors)
        ok = AppendRecord(file, colorsField, [&] { return vertexColors->WriteSvc(file); });
    return ok;
}
