// chrtool: writes, reads and dumps character files (".chr", packed or loose)
// and cached character containers (".lp2").
//
//   chrtool make OUT TYPE FOLDER [FORM] [FRAMES]
//       a synthetic character of creature type TYPE (0..19) whose moves show
//       the pictures FOLDER\d<direction>_<frame>.tga; FORM is packed (the
//       default, version 1), packed0, c000, c001, c002 or c003
//   chrtool pictures OUTDIR FOLDER [FRAMES] [SIZE] [ARGB]
//       the pictures of a synthetic character, written below OUTDIR under
//       FOLDER (backslashes become folders)
//   chrtool lp2 OUT IN.chr [EVENTS] [PROPERTIES]
//       a container holding the packed character file IN.chr and, when
//       given, event frames and properties ("move:frame,move:frame")
//   chrtool convert IN OUT packed|loose
//       reads a character file and writes it again (packed version 1, or
//       the loose "C003" form), keeping every byte the form stores
//   chrtool dump FILE
//       reads a character file or a container and prints what it holds
//   chrtool play FILE FRAMES [INPUTS]
//       makes a character of the .chr file, standing in its start state, and
//       plays FRAMES frames on a clock of 10 ms per frame; INPUTS are given
//       at their frames ("frame:input" or "frame:input:dx:dy", separated by
//       commas, frames counted from 0, before that frame's update). Each
//       frame prints the automaton state, the move, its frame, the base
//       position and the events raised
//   chrtool moves FILE [NAME...]
//       reads a moves file (".mve") and lists its actions with their moves
//       and its sound entries, then resolves each NAME as the game does:
//       spell:N (spell number 0..253), seal:N (the seal with that number),
//       weapon:ITEM (a weapon by its item name), sound:NAME (a sound entry)
//       or ability:SKILL (the sound of skill 70..102). Actions the file does
//       not list are made as the game makes them and shown as new
//   chrtool layer OUT PART KIND [FRAMES] [COLOUR] [char]
//       a synthetic layer-part file of a layered character (creature type
//       0) for PART (0..6): KIND 0 a body, 1 clothes, 2 a weapon, 3 or more
//       a band at the feet; FRAMES per move (default 2), COLOUR a 16-bit
//       R5G6B5 value; "char" adds the part's character, whose sprites show
//       the combined frames
//   chrtool build OUTDIR TYPE [LAYER...]
//       builds the layered character of the char type TYPE ("knez", ...)
//       with the layer "base_char" and the LAYERs, from the layer-part files
//       below animations\hlavni_postavy\TYPE of the working folder, on the
//       builder's worker thread; lists what each part loaded and writes every
//       combined frame as OUTDIR/<part>/<frame>.tga
//
// Files are read through the game's own readers; the writers of make,
// pictures, lp2 and layer are the kit's.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chargfx/builder/CharacterGfxCreator2.h"
#include "chargfx/builder/CombinedFramePicture.h"
#include "chargfx/builder/LayerParts.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/CharacterGfxServiceSet.h"
#include "chargfx/files/LayerPartFile.h"
#include "chargfx/moves/MovesDatabase.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "render/textures/Bitmap.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "tools/kit/chargfx/CharFileConvert.h"
#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/chargfx/LayerPartWriter.h"
#include "tools/kit/foundation/ToolUsage.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"

namespace {

void PrintUsage(FILE* out)
{
    std::fprintf(out,
                 "usage: chrtool make OUT TYPE FOLDER [packed|packed0|c000|c001|c002|c003] [FRAMES]\n"
                 "       chrtool pictures OUTDIR FOLDER [FRAMES] [SIZE] [ARGB]\n"
                 "       chrtool lp2 OUT IN.chr [EVENTS] [PROPERTIES]\n"
                 "       chrtool convert IN OUT packed|loose\n"
                 "       chrtool dump FILE\n"
                 "       chrtool play FILE FRAMES [frame:input[:dx:dy],...]\n"
                 "       chrtool moves FILE [spell:N|seal:N|weapon:ITEM|sound:NAME|ability:SKILL ...]\n"
                 "       chrtool layer OUT PART KIND [FRAMES] [COLOUR] [char]\n"
                 "       chrtool build OUTDIR TYPE [LAYER...]\n");
}

int Usage()
{
    PrintUsage(stderr);
    return 2;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path p(path);
    std::error_code ignored;
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ignored);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "chrtool: can't write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "chrtool: can't read %s\n", path.c_str());
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool ParseInt(const char* text, long long low, long long high, long long& out)
{
    char* end = nullptr;
    out = std::strtoll(text, &end, 0);
    return end && end != text && *end == 0 && out >= low && out <= high;
}

// "m:v,m:v" into pairs; false on anything else.
bool ParsePairs(const char* text, kit::IntPairs& out)
{
    std::string s = text;
    size_t at = 0;
    while (at < s.size()) {
        size_t comma = s.find(',', at);
        if (comma == std::string::npos)
            comma = s.size();
        const std::string item = s.substr(at, comma - at);
        const size_t colon = item.find(':');
        long long a = 0, b = 0;
        if (colon == std::string::npos || !ParseInt(item.substr(0, colon).c_str(), INT32_MIN, INT32_MAX, a) ||
            !ParseInt(item.substr(colon + 1).c_str(), INT32_MIN, INT32_MAX, b))
            return false;
        out.emplace_back(int32_t(a), int32_t(b));
        at = comma + 1;
    }
    return true;
}

// The game opens data files relative to its folder: the file's folder
// becomes the working folder and the file is named by its base name.
std::string EnterFolderOf(const std::string& path)
{
    const std::filesystem::path p = std::filesystem::absolute(path);
    std::error_code ignored;
    std::filesystem::current_path(p.parent_path(), ignored);
    return p.filename().string();
}

// ---- commands -------------------------------------------------------------------------------------

int Make(int argc, char** argv)
{
    if (argc < 5 || argc > 7)
        return Usage();
    long long type = 0, frames = 2;
    if (!ParseInt(argv[3], 0, 19, type) || (argc == 7 && !ParseInt(argv[6], 1, 64, frames))) {
        std::fprintf(stderr, "chrtool: bad creature type or frame count\n");
        return 2;
    }
    const std::string form = argc >= 6 ? argv[5] : "packed";
    const kit::CharDesc chr = kit::SyntheticChar(uint16_t(type), argv[4], int(frames));
    std::vector<uint8_t> bytes;
    if (form == "packed" || form == "packed0") {
        bytes = kit::PackedChr(chr, form == "packed" ? 1 : 0);
    } else if (form.size() == 4 && form.compare(0, 3, "c00") == 0 && form[3] >= '0' && form[3] <= '3') {
        kit::CharDesc loose = chr;
        if (form[3] <= '1') {
            // The old layout: the first 120 moves of a creature type 0 table.
            loose = kit::SyntheticChar(0, argv[4], int(frames));
            loose.animations.resize(120);
        }
        bytes = kit::LooseChr(loose, form[3] - '0', 4);
    } else {
        return Usage();
    }
    return WriteBytes(argv[2], bytes) ? 0 : 1;
}

int Pictures(int argc, char** argv)
{
    if (argc < 4 || argc > 7)
        return Usage();
    long long frames = 2, size = 32, argb = 0xFF40A040;
    if ((argc >= 5 && !ParseInt(argv[4], 1, 64, frames)) || (argc >= 6 && !ParseInt(argv[5], 4, 512, size)) ||
        (argc >= 7 && !ParseInt(argv[6], 0, 0xFFFFFFFFll, argb))) {
        std::fprintf(stderr, "chrtool: bad frame count, size or colour\n");
        return 2;
    }
    for (const kit::CharPicture& p : kit::SyntheticCharPictures(argv[3], int(frames), int(size), uint32_t(argb))) {
        std::string relative = p.path;
        for (char& c : relative)
            if (c == '\\')
                c = '/';
        if (!WriteBytes(std::string(argv[2]) + "/" + relative, p.bytes))
            return 1;
    }
    return 0;
}

int Lp2(int argc, char** argv)
{
    if (argc < 4 || argc > 6)
        return Usage();
    std::vector<uint8_t> chr;
    if (!ReadBytes(argv[3], chr))
        return 1;
    kit::IntPairs events, properties;
    if ((argc >= 5 && !ParsePairs(argv[4], events)) || (argc >= 6 && !ParsePairs(argv[5], properties))) {
        std::fprintf(stderr, "chrtool: pairs are written move:value,move:value\n");
        return 2;
    }
    std::vector<kit::ContainerChunk> chunks{{LayerPartFile::kChunkCharacter, chr}};
    if (!events.empty())
        chunks.push_back({LayerPartFile::kChunkEventFrames, kit::PairList(events)});
    if (!properties.empty())
        chunks.push_back({LayerPartFile::kChunkProperties, kit::PairList(properties)});
    // A frame section of one byte: no frames, but the chunks are reachable.
    return WriteBytes(argv[2], kit::Container({0}, chunks)) ? 0 : 1;
}

// Reads a character file (packed, else loose) of the working folder.
bool ReadCharacter(const std::string& name, CharGfxType& type, const char** form)
{
    std::string error;
    if (kit::ReadCharacterFile(name, type, form, &error))
        return true;
    std::fprintf(stderr, "chrtool: %s\n", error.c_str());
    return false;
}

void PrintInts(const char* title, const int32_t* values)
{
    std::printf("%-14s", title);
    for (int i = 0; i < 8; ++i)
        std::printf(" %d", values[i]);
    std::printf("\n");
}

void DumpType(const CharGfxType& type)
{
    const uint16_t creature = type.GetCreatureType();
    const WalkType walk = GetWalkType(creature);
    std::printf("creature type: %u (%s)\n", unsigned(creature),
                walk == WalkType::Walk5 ? "walk5" : walk == WalkType::Walk1 ? "walk1" : "none");
    int present = 0;
    for (int32_t m = 0; m < type.GetMoveCount(); ++m)
        present += type.GetMoveAnimation(m) ? 1 : 0;
    std::printf("moves: %d, with animations: %d%s\n", type.GetMoveCount(), present,
                type.IsUsable() ? "" : " (not usable: no automaton or no animation table)");
    for (int32_t m = 0; m < type.GetMoveCount(); ++m) {
        const Animation* a = type.GetMoveAnimation(m);
        if (!a)
            continue;
        const Sprite* first = a->GetSprite(0);
        std::printf("  move %3d (block %3d dir %d): %d frames, %u ms, at (%d,%d)", m, GetMoveBlock(m),
                    GetMoveDirection(m), a->GetSpriteCount(), a->GetPlayDuration(), a->x, a->y);
        if (first && first->GetBitmapName())
            std::printf(", first picture %s at (%d,%d)", first->GetBitmapName(), first->x1, first->y1);
        std::printf("\n");
    }
    PrintInts("step x:", type.stepX);
    PrintInts("step y:", type.stepY);
    PrintInts("short step x:", type.shortStepX);
    PrintInts("short step y:", type.shortStepY);
    PrintInts("fight step x:", type.fightStepX);
    PrintInts("fight step y:", type.fightStepY);
    PrintInts("layer z:", type.layerZ);
    std::printf("event frames:");
    for (const EventFrame& e : type.eventFrames)
        std::printf(" %d:%d", e.move, e.frame);
    std::printf("\nproperties:");
    for (const MoveProperty& p : type.properties)
        std::printf(" %d:%d", p.move, p.value);
    std::printf("\nextra records: %d lists\n", type.extraRecords.count);
    std::printf("base rect: (%d,%d)-(%d,%d)\n", type.baseLeft, type.baseTop, type.baseRight, type.baseBottom);
    std::printf("default position: (%d,%d)\n", type.defaultX, type.defaultY);
    if (type.deathGraphic)
        std::printf("death graphic: %d parts\n", type.deathGraphic->GetAnimationCount());
    else
        std::printf("death graphic: none\n");
    std::printf("memory size: %u\n", unsigned(type.memorySize));
}

int DumpContainer(const std::string& name)
{
    std::unique_ptr<LayerPartFile> part(LoadLayerPartFile(name.c_str()));
    if (!part) {
        std::fprintf(stderr, "chrtool: %s is not a container\n", name.c_str());
        return 1;
    }
    const uint8_t* bytes = part->GetImage();
    const uint64_t size = part->GetSize();
    auto u32 = [bytes](uint64_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    std::printf("container: %" PRIu64 " bytes, frame section %u bytes\n", size, u32(1));
    uint64_t at = 5;
    for (uint32_t n = u32(1); n != 0 && size >= 6;) {
        at += n;
        if (at + 5 > size) {
            std::printf("  chunk outside the file at %" PRIu64 "\n", at);
            break;
        }
        n = u32(at);
        at += 4;
        std::printf("  chunk %u at %" PRIu64 ", %s\n", unsigned(bytes[at]), at,
                    n ? (std::to_string(n - 1) + " bytes").c_str() : "last");
    }
    std::unique_ptr<CharacterGfx> character(part->CreateCharacterGfx(nullptr));
    if (!character) {
        std::printf("no character\n");
        return 0;
    }
    part->ApplyChunks(character.get());
    DumpType(*character->type);
    return 0;
}

int Dump(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    const std::string name = EnterFolderOf(argv[2]);
    std::vector<uint8_t> head;
    {
        std::ifstream in(name, std::ios::binary);
        char c = 0;
        if (in.get(c))
            head.push_back(uint8_t(c));
    }
    if (!head.empty() && head[0] == LayerPartFile::kContainerKind)
        return DumpContainer(name);
    CharGfxType type(uint16_t(0xFFFF));
    const char* form = "";
    if (!ReadCharacter(name, type, &form))
        return 1;
    std::printf("file: %s (%s)\n", name.c_str(), form);
    DumpType(type);
    return 0;
}

int Convert(int argc, char** argv)
{
    if (argc != 5 || (std::strcmp(argv[4], "packed") != 0 && std::strcmp(argv[4], "loose") != 0))
        return Usage();
    const std::string out = std::filesystem::absolute(argv[3]).string();
    const std::string name = EnterFolderOf(argv[2]);
    std::string error;
    if (!kit::ConvertCharacterFile(name, out, std::strcmp(argv[4], "packed") == 0, &error)) {
        std::fprintf(stderr, "chrtool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// ---- play ---------------------------------------------------------------------------------------------

struct PlayInput {
    long long frame, input, dx, dy;
};

// "f:i" or "f:i:dx:dy" items separated by commas.
bool ParseInputs(const char* text, std::vector<PlayInput>& out)
{
    const std::string s = text;
    size_t at = 0;
    while (at < s.size()) {
        size_t comma = s.find(',', at);
        if (comma == std::string::npos)
            comma = s.size();
        std::vector<std::string> parts;
        const std::string item = s.substr(at, comma - at);
        for (size_t from = 0;;) {
            const size_t colon = item.find(':', from);
            parts.push_back(item.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
            if (colon == std::string::npos)
                break;
            from = colon + 1;
        }
        PlayInput in{0, 0, 0, 0};
        if ((parts.size() != 2 && parts.size() != 4) || !ParseInt(parts[0].c_str(), 0, INT32_MAX, in.frame) ||
            !ParseInt(parts[1].c_str(), INT32_MIN, INT32_MAX, in.input) ||
            (parts.size() == 4 && (!ParseInt(parts[2].c_str(), INT32_MIN, INT32_MAX, in.dx) ||
                                   !ParseInt(parts[3].c_str(), INT32_MIN, INT32_MAX, in.dy))))
            return false;
        out.push_back(in);
        at = comma + 1;
    }
    return true;
}

std::string g_playEvents;

void CollectEvent(int event, const void*)
{
    if (!g_playEvents.empty())
        g_playEvents += ' ';
    g_playEvents += std::to_string(event);
}

int Play(int argc, char** argv)
{
    if (argc < 4 || argc > 5)
        return Usage();
    long long frames = 0;
    std::vector<PlayInput> inputs;
    if (!ParseInt(argv[3], 1, 1000000, frames) || (argc == 5 && !ParseInputs(argv[4], inputs))) {
        std::fprintf(stderr, "chrtool: bad frame count or inputs (frame:input[:dx:dy],...)\n");
        return 2;
    }
    const std::string name = EnterFolderOf(argv[2]);
    RegisterCharacterGfxServices();
    GameClock::gameTime = 1000000;
    std::unique_ptr<CharacterGfx> character(CreateCharacterGfx(name.c_str(), 0));
    if (!character) {
        std::fprintf(stderr, "chrtool: %s gives no character (not a character file, or no moves)\n", name.c_str());
        return 1;
    }
    character->SetEventCallback(&CollectEvent, nullptr);
    std::printf("frame     ms  state  move  frame  base          events\n");
    for (long long f = 0; f < frames; ++f) {
        for (const PlayInput& in : inputs)
            if (in.frame == f)
                character->SendInput(int32_t(in.input), int32_t(in.dx), int32_t(in.dy), nullptr, nullptr, nullptr,
                                     nullptr);
        GameClock::gameTime += 10000;
        g_playEvents.clear();
        character->Update();
        int bx = 0, by = 0;
        character->GetBasePos(&bx, &by);
        const std::string base = '(' + std::to_string(bx) + ',' + std::to_string(by) + ')';
        std::printf("%5lld %6lld  %5d  %4d  %5d  %-12s  %s\n", f, (f + 1) * 10, character->GetAutomatState(0),
                    character->currentMove, character->currentFrame, base.c_str(), g_playEvents.c_str());
    }
    return 0;
}

// ---- moves ---------------------------------------------------------------------------------------------

void PrintAction(const BMAction& action)
{
    std::printf("%s \"%s\"\n", action.kind == BMAction::kSpell ? "spell" : "weapon", action.name.c_str());
    for (uint32_t i = 0; i < action.moves.count; ++i) {
        const MoveDef& m = action.moves.data[i];
        std::printf("  move %u: kind %d, file \"%s\", sound \"%s\", front \"%s\", back \"%s\"\n", i, m.index,
                    m.file.c_str(), m.sound.c_str(), m.effectFront.c_str(), m.effectBack.c_str());
    }
}

void PrintResolved(const char* name, int actionsBefore, const MovesDatabase& moves, const BMAction* action)
{
    if (!action) {
        std::printf("%s -> nothing\n", name);
        return;
    }
    bool made = true;
    for (int i = 0; i < actionsBefore; ++i)
        made = made && moves.GetAction(i) != action;
    std::printf("%s -> %s \"%s\"%s, move kinds", name, action->kind == BMAction::kSpell ? "spell" : "weapon",
                action->name.c_str(), made ? " (new)" : "");
    for (const MoveDef& m : action->moves)
        std::printf(" %d", m.index);
    std::printf("\n");
}

int Moves(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string name = EnterFolderOf(argv[2]);
    // The weapons named on the command line become the item types.
    ItemDatabase items;
    for (int a = 3; a < argc; ++a)
        if (std::strncmp(argv[a], "weapon:", 7) == 0 && items.AddType(kItemWeapon)) {
            SafeStrCopy(items.GetType(items.GetTypeCount() - 1)->name, 50, argv[a] + 7);
        }
    CharTypeTable table;
    CharTypeLinks links;
    links.items = &items;
    table.SetLinks(links);
    MovesDatabase moves(&table);
    moves.SetFileName(name.c_str());
    MovesDatabase probe;
    if (!probe.Load(name.c_str())) {
        std::fprintf(stderr, "chrtool: %s is not a moves file the game reads\n", name.c_str());
        return 1;
    }
    moves.EnsureLoaded();
    std::printf("file: %s\n", name.c_str());
    for (int i = 0; i < moves.GetActionCount(); ++i)
        PrintAction(*moves.GetAction(i));
    for (const MoveSound& s : moves.GetSounds())
        std::printf("sound \"%s\" -> \"%s\"\n", s.pattern.c_str(), s.file.c_str());

    int weapon = 0;
    for (int a = 3; a < argc; ++a) {
        const std::string arg = argv[a];
        const size_t colon = arg.find(':');
        const std::string kind = arg.substr(0, colon == std::string::npos ? 0 : colon);
        const std::string value = colon == std::string::npos ? "" : arg.substr(colon + 1);
        long long number = 0;
        const int before = moves.GetActionCount();
        std::string out;
        if (kind == "spell" && ParseInt(value.c_str(), 0, 253, number)) {
            PrintResolved(argv[a], before, moves, moves.FindSpellAction(uint8_t(number), nullptr, -1));
            if (moves.GetSpellSound(uint8_t(number), nullptr, nullptr, nullptr, 0, out))
                std::printf("  sound %s\n", out.c_str());
        } else if (kind == "seal" && ParseInt(value.c_str(), 0, INT32_MAX, number)) {
            PrintResolved(argv[a], before, moves, moves.FindSpellAction(254, nullptr, int(number)));
        } else if (kind == "weapon" && !value.empty()) {
            PrintResolved(argv[a], before, moves, moves.FindWeaponAction(weapon++, nullptr));
        } else if (kind == "sound") {
            std::printf("%s -> %s\n", argv[a], moves.FindSound(value.c_str(), out) ? ("\"" + out + "\"").c_str() : "nothing");
        } else if (kind == "ability" && ParseInt(value.c_str(), 70, 102, number)) {
            std::printf("%s -> %s\n", argv[a],
                        moves.GetAbilitySound(int(number), out) ? ("\"" + out + "\"").c_str() : "nothing");
        } else {
            std::fprintf(stderr, "chrtool: can't resolve %s\n", argv[a]);
            return 2;
        }
    }
    return 0;
}

// ---- layered characters ---------------------------------------------------------------------------

int Layer(int argc, char** argv)
{
    long long part = 0, kind = 0, frames = 2, colour = 0x8410;
    if (argc < 5 || argc > 8 || !ParseInt(argv[3], 0, kCharacterPartCount - 1, part) ||
        !ParseInt(argv[4], 0, 255, kind) || (argc > 5 && !ParseInt(argv[5], 1, 64, frames)) ||
        (argc > 6 && !ParseInt(argv[6], 0, 0xFFFF, colour)) || (argc > 7 && std::strcmp(argv[7], "char") != 0))
        return Usage();
    const bool withCharacter = argc > 7;
    const kit::LayerPartDesc desc = kit::SyntheticLayerPart(0, int(part), kit::SyntheticPartMoves(int(part)),
                                                            int(frames), int(kind), uint16_t(colour), withCharacter);
    return WriteBytes(argv[2], kit::LayerPart(desc)) ? 0 : 1;
}

// A combined frame as a 32-bit picture: the colour key and the pixels no
// layer covered are transparent.
std::vector<uint8_t> FrameImage(const CombinedFramePicture& picture)
{
    std::vector<uint32_t> argb(size_t(picture.width) * size_t(picture.height), 0);
    const uint16_t* pixels = picture.Pixels();
    for (size_t i = 0; pixels && i < argb.size(); ++i) {
        const uint32_t p = pixels[i];
        if (p == 0 || p == 0x7C1F)
            continue;
        uint32_t r = 0, g = 0, b = 0, a = 255;
        switch (picture.PixelFormat()) {
        case D3DFMT_R5G6B5:
            r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            r = r * 255 / 31, g = g * 255 / 63, b = b * 255 / 31;
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            a = picture.PixelFormat() == D3DFMT_A4R4G4B4 ? ((p >> 12) & 15) * 17 : 255;
            r = ((p >> 8) & 15) * 17, g = ((p >> 4) & 15) * 17, b = (p & 15) * 17;
            break;
        default: // 1-5-5-5
            a = picture.PixelFormat() == D3DFMT_A1R5G5B5 && !(p & 0x8000) ? 0 : 255;
            r = ((p >> 10) & 31) * 255 / 31, g = ((p >> 5) & 31) * 255 / 31, b = (p & 31) * 255 / 31;
            break;
        }
        argb[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return kit::TgaImage(picture.width, picture.height, argb);
}

int Build(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    RegisterCharacterGfxServices();
    Ptr<CharacterGfxCreator2> creator = CharacterGfxCreator2::Create();
    creator->SetCharType(argv[3]);
    for (int i = 4; i < argc; ++i)
        creator->AddLayer(argv[i]);
    if (!creator->StartBuild()) {
        std::fprintf(stderr, "chrtool: can't start the builder's thread\n");
        return 1;
    }
    std::unique_ptr<CharacterGfx> built(creator->WaitForGfx(nullptr));
    const int32_t category = creator->GetWeaponCategory();
    std::printf("char type %s, weapon category %d\n", argv[3], int(category));
    int written = 0;
    for (int part : PartsOfCategory(category < 0 ? 0 : category)) {
        const LayerPartBuilder& builder = creator->GetPartBuilder(part);
        std::printf("part %d %s: %zu layer files, %d frames\n", part, CharacterPartName(part),
                    builder.entries.size(), int(builder.GetFrameCount()));
        for (const LayerPartBuilderEntry& entry : builder.entries)
            std::printf("  %s (%s)\n", entry.file->GetPath() ? entry.file->GetPath() : "",
                        WeaponFolderName(entry.file->variant));
        for (int32_t i = 0; i < builder.GetFrameCount(); ++i) {
            Rect placement{};
            Bitmap* frame = builder.GetFrame(i, &placement);
            auto* picture = dynamic_cast<CombinedFramePicture*>(frame);
            if (picture && picture->Pixels()) {
                const std::string path = std::string(argv[2]) + "/" + CharacterPartName(part) + "/" +
                                         std::to_string(i) + ".tga";
                if (!WriteBytes(path, FrameImage(*picture))) {
                    frame->Release();
                    return 1;
                }
                ++written;
            }
            if (frame)
                frame->Release();
        }
    }
    if (!built) {
        std::fprintf(stderr, "chrtool: no character was built\n");
        return 1;
    }
    std::printf("%d moves, %d combined frames written to %s\n", int(built->GetTypeMoveCount()), written, argv[2]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (kit::AsksForHelp(argc, argv)) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc < 2)
        return Usage();
    g_LoadBitmapsAtOnce = false; // picture names are shown, not loaded
    const std::string command = argv[1];
    if (command == "make")
        return Make(argc, argv);
    if (command == "pictures")
        return Pictures(argc, argv);
    if (command == "lp2")
        return Lp2(argc, argv);
    if (command == "convert")
        return Convert(argc, argv);
    if (command == "dump")
        return Dump(argc, argv);
    if (command == "play")
        return Play(argc, argv);
    if (command == "moves")
        return Moves(argc, argv);
    if (command == "layer")
        return Layer(argc, argv);
    if (command == "build")
        return Build(argc, argv);
    return Usage();
}
