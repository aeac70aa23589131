// The being blob: the byte record of one being. Level state files store one
// per being, save games the player characters' ("Being_%d.stt"), level
// changes and the character-creation hand-over carry beings in it, and the
// network world snapshot sends the short form of every being.
//
// Layout (no alignment, no length header; integers 32-bit little-endian,
// 64-bit values as two words low first, strings 8-bit ended by a zero byte):
//   version byte (the writer writes 2; 0, 1 and 2 are read)
//   records: a tag byte and its payload, the payload's length fixed by the tag
//   the end tag 255
//
//   tag  payload                      field
//     1  string                       character-type name (read by the level
//                                     to pick the type; not applied)
//     2  int                          player slot
//     3  int                          flags word
//     4  byte                         party leader
//     5  attribute block              1360 bytes; version 0: 1280 (the block's
//                                     first 1280 bytes replaced, the 16-bit word
//                                     after them cleared). Version 1 is read as
//                                     1360 unless only 1280 is followed by a tag.
//     6  int L, L bytes               lasting effects (below)
//     7  int                          health
//     8  2 ints                       flee point
//     9  byte                         behaviour flag
//    10  int                          behaviour word
//    11  64-bit                       time of the last movement step
//    12  byte                         kind of the last character sound (0..10)
//    13  int                          its priority
//    14  64-bit                       its time
//    15  int n, n x (int x, int y)    the current path
//    16  int                          behaviour target
//    17  int                          path planning
//    18  int                          path position
//    19  byte                         strategy kind (0..5)
//    20  byte                         behaviour state (0..9)
//    21  int                          strategy target
//    22  byte                         strategy flag (0 or 1)
//    23  int n, n x (int x, int y)    patrol points
//    24  int                          behaviour word
//    25  64-bit                       behaviour time
//    26  int                          object used or picked up
//    27  64-bit                       start of the idle or flight state
//    28  int                          end of the flight (low 32 bits)
//    29  int                          wandering word
//    30  64-bit                       wandering time
//    31  int                          behaviour word
//    32  int                          money
//    33  int L, L bytes               the dialogue's variables
//    34  int L, L bytes               the inventory block, items by type name
//    35  int                          mana
//    36  int                          stamina
//    38  int                          popularity
//    39  int                          unspent ability points
//    40  int                          unspent attribute points
//    41  int                          behaviour word
//    42  string                       spell-rule text (at most 254 characters)
//    43  64-bit                       spell-rule time
//    44  5 ints                       attribute points spent, unconfirmed
//    45  33 ints                      skill points spent, unconfirmed
//    46  string                       the being's own name (at most 39 characters)
//    47  int                          behaviour word set at death
//   255  -                            end
// Tags 0, 37 and 48 to 254 are invalid.
//
// Lasting effects (tag 6): an int count, then per effect the first 84 bytes
// of the effect record (flags, kind, parameter, source slot, spell, skill,
// source being, attribute, mode, value, chance, end, tick end, next tick,
// tick period, tick amount, period change, a reserved int; padding zero), a
// byte 1 when it has animations and then an int of animation flags and the
// front and back animation paths as strings. Only effects that do not come
// from a worn item are written; item effects come back with the inventory.
//
// Reading takes the blob's length: every count and length is checked against
// the bytes left, strings must end inside the blob, text fields are copied
// bounded, strategy kinds, behaviour states and sound kinds must lie in their
// lists, inventory blocks and dialogue variables must be whole, animation
// paths must be relative names under "graphics\". The whole blob is checked
// before anything of the being changes: a refused blob changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class Being;
struct BeingLinks;
class ByteBuffer;

constexpr int kBeingBlobVersion = 2;
constexpr uint8_t kBlobEndTag = 255;

// Writer flags.
constexpr int kBlobWithoutPath = 1; // leaves out tags 15 to 18
constexpr int kBlobShortForm = 0x20; // the network snapshot's form

// Payload sizes of the attribute block.
constexpr size_t kBlobAttributeBlockSize = 1360;
constexpr size_t kBlobOldAttributeBlockSize = 1280;
constexpr size_t kBlobSpellRuleTextLength = 254;

enum BeingBlobTag : uint8_t {
    kBlobCharType = 1,
    kBlobPlayerSlot = 2,
    kBlobFlags = 3,
    kBlobPartyLeader = 4,
    kBlobAttributes = 5,
    kBlobEffects = 6,
    kBlobHealth = 7,
    kBlobFleePoint = 8,
    kBlobBehaviourFlag = 9,
    kBlobBehaviourWord = 10,
    kBlobLastStepTime = 11,
    kBlobLastSoundKind = 12,
    kBlobLastSoundPriority = 13,
    kBlobLastSoundTime = 14,
    kBlobPath = 15,
    kBlobTarget = 16,
    kBlobPathPlanning = 17,
    kBlobPathPosition = 18,
    kBlobStrategyKind = 19,
    kBlobState = 20,
    kBlobStrategyTarget = 21,
    kBlobStrategyFlag = 22,
    kBlobPatrol = 23,
    kBlobBehaviourWord2 = 24,
    kBlobBehaviourTime = 25,
    kBlobUsedObject = 26,
    kBlobStateStartTime = 27,
    kBlobFleeEnd = 28,
    kBlobWanderWord = 29,
    kBlobWanderTime = 30,
    kBlobBehaviourWord3 = 31,
    kBlobMoney = 32,
    kBlobDialogue = 33,
    kBlobInventory = 34,
    kBlobMana = 35,
    kBlobStamina = 36,
    kBlobPopularity = 38,
    kBlobAbilityPoints = 39,
    kBlobAttributePoints = 40,
    kBlobBehaviourWord4 = 41,
    kBlobSpellRuleText = 42,
    kBlobSpellRuleTime = 43,
    kBlobSpentAttributes = 44,
    kBlobSpentSkills = 45,
    kBlobName = 46,
    kBlobKilledWord = 47,
};

// Whether the byte is a tag with a payload (the end tag is not).
bool IsBeingBlobTag(int tag);

// Writes the being's blob (version 2) into out, replacing what it held; the
// flags choose the form. False, with out unchanged, when memory runs out or
// an item of the inventory cannot be named.
bool WriteBeingBlob(Being& being, int flags, ByteBuffer& out);

// Checks the version byte at the position (at most 2), stores it when asked
// and steps over it. False at the end of the blob or for a later version.
bool ReadBeingBlobVersion(const uint8_t* blob, size_t size, size_t& position, int* npVersion);

// Moves the position from a tag byte to the next tag byte. False, with the
// position unchanged, for an invalid tag (the end tag included) and for a
// record that runs past the end of the blob.
bool SkipBeingBlobTag(const uint8_t* blob, size_t size, size_t& position, int version);

// The position of the payload of the first record with the tag, or -1. With
// start 0 the version byte is read first (and its version used); otherwise
// the walk starts at the tag byte at start. The walk stops at the end tag,
// an invalid tag or a cut record.
int64_t FindBeingBlobTag(const uint8_t* blob, size_t size, size_t start, int tag, int version);

// Applies a blob to a being created from the blob's character type. False,
// with the reason logged and the being unchanged, for a bad version, an
// invalid tag, a damaged record or when memory runs out.
bool ReadBeingBlob(Being& being, const uint8_t* blob, size_t size);
// Checks a blob as ReadBeingBlob does, without a being: every record, and a
// character type the table has (when the links have a table). False, with
// the reason logged, for a blob ReadBeingBlob or the level would refuse.
bool CheckBeingBlob(const BeingLinks& links, const uint8_t* blob, size_t size);

// The version-1 blobs with 1280-byte attribute blocks are noted in the log
// once per run; tests start over.
void ResetBeingBlobNoticesForTesting();
