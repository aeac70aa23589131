// Walking a being blob: the version byte, the payload length of every tag,
// and finding a record.
#include <atomic>

#include "foundation/Report.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/beings/blob/BlobFormat.h"
#include "world/chartypes/CharAttributes.h"

namespace {

// Set when the first version 1 blob with the short attribute block is met, so that the note is
// logged once; atomic, so that walks on several threads still log it once.
std::atomic<bool> oldBlockNoted{false};

// The payload length of the tags whose length does not depend on the data.
size_t FixedLength(int tag)
{
    switch (tag) {
    case kBlobPartyLeader:
    case kBlobBehaviourFlag:
    case kBlobLastSoundKind:
    case kBlobStrategyKind:
    case kBlobState:
    case kBlobStrategyFlag:
        return 1;
    case kBlobFleePoint:
    case kBlobLastStepTime:
    case kBlobLastSoundTime:
    case kBlobBehaviourTime:
    case kBlobStateStartTime:
    case kBlobWanderTime:
    case kBlobSpellRuleTime:
        return 8;
    case kBlobSpentAttributes:
        return 4 * kBaseAttributeCount;
    case kBlobSpentSkills:
        return 4 * kSkillCount;
    // A new tag whose payload is not a 4-byte int needs its own case here or in GetPayloadLength.
    // Without one it is taken as 4 bytes long and the walk steps to a wrong next tag.
    default:
        return 4; // the int records
    }
}

bool IsKnownTagAt(const uint8_t* blob, size_t size, size_t position)
{
    // The end tag counts too, since the attribute block may be the last record. A position at or
    // past the end does not count.
    return position < size && (blob[position] == kBlobEndTag || IsBeingBlobTag(blob[position]));
}

} // namespace

bool IsBeingBlobTag(int tag) { return tag >= 1 && tag <= 47 && tag != 37; }

void ResetBeingBlobNoticesForTesting() { oldBlockNoted = false; }

namespace blob {

bool GetPayloadLength(const uint8_t* blob, size_t size, size_t position, int version, size_t* length)
{
    if (blob == nullptr || position >= size)
        return false;
    const int tag = blob[position];
    if (!IsBeingBlobTag(tag))
        return false;
    // position is below size, so left cannot wrap: for a tag in the last byte, start equals size
    // and left is 0.
    const size_t start = position + 1;
    const size_t left = size - start;
    size_t n = 0;
    switch (tag) {
    case kBlobCharType:
    case kBlobSpellRuleText:
    case kBlobName: {
        const int64_t text = StringLength(blob + start, left);
        if (text < 0)
            return false;
        // The zero belongs to the payload: "abc" takes 3 + 1 = 4 bytes.
        n = static_cast<size_t>(text) + 1;
        break;
    }
    case kBlobAttributes:
        if (version == 0) {
            n = kBlobOldAttributeBlockSize;
        } else {
            // The long block is kept when a known tag follows it, and also when neither length
            // leads to one.
            n = kBlobAttributeBlockSize;
            // Version 1 was written both ways; take the length after which a
            // record or the end follows.
            if (version == 1 && !IsKnownTagAt(blob, size, start + kBlobAttributeBlockSize) &&
                IsKnownTagAt(blob, size, start + kBlobOldAttributeBlockSize)) {
                n = kBlobOldAttributeBlockSize;
                if (!oldBlockNoted.exchange(true))
                    ErrorLog::WriteLine("INFO: Being blob of version 1 with a 1280-byte attribute block");
            }
        }
        break;
    case kBlobEffects:
    case kBlobDialogue:
    case kBlobInventory:
    case kBlobPath:
    case kBlobPatrol: {
        if (left < 4)
            return false;
        const int32_t count = GetInt(blob + start);
        // The count of a path or patrol is in points of two ints; for the other three tags it is
        // in bytes.
        const size_t unit = (tag == kBlobPath || tag == kBlobPatrol) ? 8 : 1;
        // Dividing the room instead of multiplying the count avoids an overflow. With left at 20
        // there is room for (20 - 4) / 8 = 2 points, so a count of 3 is refused.
        if (count < 0 || static_cast<size_t>(count) > (left - 4) / unit)
            return false;
        n = 4 + static_cast<size_t>(count) * unit;
        break;
    }
    default:
        n = FixedLength(tag);
        break;
    }
    if (n > left)
        return false;
    *length = n;
    return true;
}

} // namespace blob

bool ReadBeingBlobVersion(const uint8_t* blob, size_t size, size_t& position, int* npVersion)
{
    // Versions from 0 up to the current one are accepted. position moves past the byte only on
    // success.
    if (blob == nullptr || position >= size || blob[position] > kBeingBlobVersion)
        return false;
    if (npVersion != nullptr)
        *npVersion = blob[position];
    ++position;
    return true;
}

bool SkipBeingBlobTag(const uint8_t* blob, size_t size, size_t& position, int version)
{
    size_t length = 0;
    if (!blob::GetPayloadLength(blob, size, position, version, &length))
        return false;
    // One for the tag byte, then its payload. On failure position stays at the tag that could not
    // be measured.
    position += 1 + length;
    return true;
}

// Gives the offset of the payload, just behind the tag byte, of the first matching record, or -1.
int64_t FindBeingBlobTag(const uint8_t* blob, size_t size, size_t start, int tag, int version)
{
    size_t position = start;
    // A start of 0 means the whole blob, and its own version byte replaces the version passed in.
    // Any other start must be the position of a tag byte, and the caller's version is used.
    if (start == 0 && !ReadBeingBlobVersion(blob, size, position, &version))
        return -1;
    while (blob != nullptr && position < size && blob[position] != kBlobEndTag) {
        // Only whole records are found.
        size_t length = 0;
        if (!blob::GetPayloadLength(blob, size, position, version, &length))
            return -1;
        if (blob[position] == tag)
            return static_cast<int64_t>(position) + 1;
        position += 1 + length;
    }
    return -1;
}
