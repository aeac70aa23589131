// The level's scheduled events: adding, checking and running them.
#include "world/level/events/LevelEvents.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"

namespace levelevent {

// The result doubles as the start of a following text: with "abc" at 14 the zero is at 17 and 18
// is returned. A found end is above 14, so callers test for more than 0, and passing a -1 back in
// as the offset gives -1 again.
int32_t TextEnd(const uint8_t* record, int32_t offset)
{
    const int32_t size = GetSize(record);
    if (offset < kHeaderSize || offset >= size)
        return -1;
    const void* zero = std::memchr(record + offset, 0, size_t(size - offset));
    return zero ? int32_t(static_cast<const uint8_t*>(zero) - record) + 1 : -1;
}

// ProcessEvents reads payloads without bounds tests of its own and relies on this having passed. A
// new kind, or a field added to a kind, therefore needs its limits here as well as a case there.
bool Check(const uint8_t* record, size_t available, const char** npWhy)
{
    const char* why = nullptr;
    // Returns false so that a test can be written as "condition || fail(reason)", which sets the
    // reason just when the condition does not hold.
    auto fail = [&](const char* text) {
        why = text;
        return false;
    };
    auto check = [&]() -> bool {
        // This has to come first, because GetSize and GetKind read from the header.
        if (!record || available < size_t(kHeaderSize))
            return fail("too short");
        const int32_t size = GetSize(record);
        if (size < kHeaderSize || size_t(size) > available)
            return fail("its size does not match its bytes");
        // The argument is the position after the last fixed byte: 18 stands for the 14-byte header
        // and one int.
        auto fixed = [&](int32_t end) { return end <= size; };
        auto text = [&](int32_t offset) { return TextEnd(record, offset); };
        switch (GetKind(record)) {
        case kRemoveArea:
        case kRemoveBeing:
        case kEndSpell:
            return fixed(18) || fail("too short");
        case kAddBeing: {
            if (!fixed(26))
                return fail("too short");
            const int32_t blob = GetI32(record + 14);
            // Comparing with size - 26 avoids a sum that could overflow on a huge blob size. A
            // record of 40 bytes can hold a blob of at most 14.
            return (blob >= 0 && blob <= size - 26) || fail("its being blob does not fit");
        }
        case kMoveBeing: {
            // The second name has no stored position; it starts right after the first one's zero,
            // so both ends are looked up in turn.
            const int32_t first = fixed(23) ? text(23) : -1;
            return (first > 0 && text(first) > 0) || fail("a name does not end inside it");
        }
        case kTransformBeing: {
            const int32_t first = text(14);
            return (first > 0 && text(first) > 0) || fail("a name does not end inside it");
        }
        case kOperateObject:
        case kSetParty:
            return (fixed(16) && text(15) > 0) || fail("its name does not end inside it");
        case kSwitchGroup:
            return text(14) > 0 || fail("its group does not end inside it");
        case kLevelChange: {
            // The video name starts at 299, so even an empty one needs byte 299 for its zero.
            if (!fixed(300))
                return fail("too short");
            // The name's field covers 34 to 289. Without a zero in it, reading the name as a
            // string would run on into the position at 290.
            if (!std::memchr(record + 34, 0, kLevelNameField))
                return fail("its level name does not end inside its field");
            return text(299) > 0 || fail("its video name does not end inside it");
        }
        case kKillBeing:
            return (fixed(19) && text(18) > 0) || fail("its name does not end inside it");
        case kTakeItem:
            return fixed(26) || fail("too short");
        default:
            return fail("unknown kind");
        }
    };
    const bool ok = check();
    if (npWhy)
        *npWhy = why;
    return ok;
}

} // namespace levelevent

using namespace levelevent;

namespace {

const char* TextAt(const uint8_t* record, int32_t offset) { return reinterpret_cast<const char*>(record + offset); }

// A being with health that is not lying dead, talking or changing level.
bool IsAvailable(Being& being)
{
    if (being.GetAttribute(kAttrHealth) == 0)
        return false;
    if (being.gfx && being.gfx->IsInDeathState())
        return false;
    return being.behaviour.conversationPartner == -1 && being.playerSlot != -3;
}

// The first slot 16..215 whose being has a character type of that name; -1.
int FindByCharType(Level& level, const char* npName)
{
    // Starting after the player slots means that events naming a character type cannot pick a
    // being in one of those. With several beings of the type the lowest slot wins.
    for (int slot = Level::kPlayerSlots; slot < Level::kBeingSlots; ++slot) {
        Being* being = level.beings[slot];
        if (being && being->charType && StrCmpI(being->charType->GetName(), npName) == 0)
            return slot;
    }
    return -1;
}

// The text up to the first '_' (the whole text without one).
std::string GroupOf(const char* npText)
{
    // "smith_2" gives "smith"; further bars stay out of the result, so "smith_2_b" gives "smith"
    // too.
    const char* bar = std::strchr(npText, '_');
    return bar ? std::string(npText, size_t(bar - npText)) : std::string(npText);
}

// Breadth-first from the root: the first node whose name equals the text.
TileGfx* FindNodeBreadthFirst(TileGfx* root, const std::string& name)
{
    std::deque<TileGfx*> queue{root};
    while (!queue.empty()) {
        TileGfx* node = queue.front();
        queue.pop_front();
        // Children are queued without a test, so null ones are dropped here, as is a null root.
        if (!node)
            continue;
        const char* nodeName = node->GetName();
        if (StrCmpI(nodeName ? nodeName : "", name.c_str()) == 0)
            return node;
        for (int i = 0; i < int(node->children.count); ++i)
            queue.push_back(node->children[i]);
    }
    return nullptr;
}

void HideTwice(Interactive* part)
{
    // Each command gets an Update of its own before the next one is given.
    for (int round = 0; round < 2; ++round) {
        part->DoCommand(22, 0, 0);
        part->Update();
        part->DoCommand(-2, 0, 0);
        part->Update();
    }
}

// The scene groups of the talking objects: the object's name is
// "node\group_variant"; the variant of the value's group is shown, every
// other variant of it hidden; objects of other groups show only their
// "_nic" variant.
void SwitchGroup(Level& level, const char* npValue)
{
    TileGfx* root = level.scene->root;
    const std::string group = GroupOf(npValue);
    for (IAObj& object : level.map->objects) {
        // The object's kind is stored two bits up within its flags, hence the shift on the
        // constant.
        if ((object.flags & IAObj::kKindMask) != (IAObj::kTalking << 2))
            continue;
        if (object.parts[0] && object.partNodes[0] && root) {
            const char* nodeName = object.partNodes[0]->GetName();
            // The parts are commanded only while their node can still be found under the scene's
            // root and is shown.
            if (nodeName && root->FindByName(nodeName, true) && object.partNodes[0]->IsShown())
                for (Interactive* part : object.parts)
                    if (part)
                        HideTwice(part);
        }
        const char* backslash = std::strchr(object.name, '\\');
        const std::string nodeName =
            backslash ? std::string(object.name, size_t(backslash - object.name)) : std::string(object.name);
        TileGfx* node = root ? FindNodeBreadthFirst(root, nodeName) : nullptr;
        if (!node)
            continue;
        // A name without a backslash has an empty variant; its node is hidden unless the event's
        // value is empty as well.
        const char* variant = backslash ? backslash + 1 : "";
        const std::string variantGroup = GroupOf(variant);
        bool show;
        // For the value "smith_2", an object "a\smith_2" is shown and "b\smith_1" hidden, while
        // "c\baker_nic" is shown and "c\baker_1" hidden. These comparisons respect letter case,
        // unlike the node search above.
        if (variantGroup == group)
            show = std::strcmp(variant, npValue) == 0;
        else
            show = std::strcmp(variant + variantGroup.size(), "_nic") == 0;
        if (show)
            node->Show();
        else
            node->Hide();
    }
}

} // namespace

// Takes over the record in every case: it is either kept in the list or freed here, so the caller
// must not touch it after a false result. It must come from new[].
bool Level::AddEvent(uint8_t* npRecord)
{
    if (!npRecord)
        return false;
    const char* why = nullptr;
    // The size is the record's own claim, so the block handed in must really be that long. A
    // negative one is passed on as 0 and refused as too short.
    const int32_t size = GetSize(npRecord);
    if (!Check(npRecord, size > 0 ? size_t(size) : 0, &why)) {
        char line[160];
        // The kind is read only if the size covers the header; otherwise -1 is logged.
        std::snprintf(line, sizeof line, "ERROR: AddEvent: a level event (kind %d, %d bytes) was refused: %s",
                      size >= kHeaderSize ? GetKind(npRecord) : -1, size, why);
        ErrorLog::WriteLine(line);
        delete[] npRecord;
        return false;
    }
    // A switch-group record stays in the list after it has run, so the earlier one is taken out
    // here and the newest value replaces it.
    if (GetKind(npRecord) == kSwitchGroup) {
        // Runs from the end down, so a removal does not shift records still to be looked at.
        for (uint32_t i = events.count; i-- > 0;)
            if (GetKind(events.data[i]) == kSwitchGroup) {
                delete[] events.data[i];
                events.RemoveRange(i, 1);
            }
    }
    if (!events.InsertRange(events.count, 1)) {
        delete[] npRecord;
        return false;
    }
    // New records go to the end whatever their due time, so events due in the same pass run in the
    // order they were added.
    events.data[events.count - 1] = npRecord;
    return true;
}

int64_t Level::EventClock() { return s_link ? s_link->GetRulesTime() : 0; }

void Level::ProcessEvents()
{
    LevelGameLink* link = s_link;
    if (!link)
        return;
    const int64_t now = EventClock();
    uint32_t j = 0;
    // The count is read anew each round while the time stays fixed, so an event that a step
    // appends runs in this same pass if it is already due.
    while (j < events.count) {
        uint8_t* e = events.data[j];
        if (!IsDue(e, now)) {
            ++j;
            continue;
        }
        // Steps that must wait set this to false. The record then keeps its place and its due time
        // and is tried again on the next pass.
        bool done = true;
        switch (GetKind(e)) {
        case kRemoveArea:
            if (map)
                map->RemovePolyArea(GetI32(e + 14));
            break;
        case kAddBeing:
            AddBeingFromBlob(e + 26, size_t(GetI32(e + 14)), GetI32(e + 18), GetI32(e + 22));
            break;
        case kMoveBeing: {
            const int slot = FindByCharType(*this, TextAt(e, 23));
            // With no such being in the level there is nothing to wait for, and the event is
            // dropped.
            if (slot < 0)
                break;
            // Only the first being of the type is looked at, so the event waits for it even if
            // another one of that type is free.
            if (!IsAvailable(*beings[slot])) {
                done = false;
                break;
            }
            const char* target = TextAt(e, TextEnd(e, 23));
            link->MoveBeingAcrossLevels(name, TextAt(e, 23), target, GetI32(e + 15), GetI32(e + 19), e[14] != 0);
            break;
        }
        case kTransformBeing: {
            const int slot = FindByCharType(*this, TextAt(e, 14));
            if (slot < 0)
                break;
            Being& old = *beings[slot];
            if (!IsAvailable(old)) {
                done = false;
                break;
            }
            int direction = -1;
            int x = 0, y = 0;
            const bool hadGfx = old.gfx != nullptr;
            if (hadGfx) {
                const int state = old.gfx->GetAutomatState();
                // The low three bits of the state are the direction, 0 to 7: state 43 is 5 * 8 + 3
                // and gives 3. A negative state gives none.
                direction = state >= 0 ? (state & 7) : -1;
                old.gfx->GetBasePos(&x, &y);
            }
            // Position and direction had to be taken before this call; the reference to the old
            // being must not be used after it.
            RemoveBeing(slot);
            const char* newType = TextAt(e, TextEnd(e, 14));
            // The new being is asked for in the same slot. Any other result skips the placing
            // below, and the event still counts as done.
            if (AddBeing(newType, false, slot, nullptr, 0) == slot && beings[slot]) {
                if (hadGfx) {
                    // The local slot is the being's and hides the member of the same name, so the
                    // level's own slot needs this->.
                    link->SetBeingPosition(this->slot, slot, x, y, false, false);
                    // Follows the placing, because overlaps depend on where the new being stands.
                    link->ResolveBeingOverlaps(this->slot, slot, true);
                }
                Being& made = *beings[slot];
                if (made.gfx && direction >= 0) {
                    const int state = made.gfx->GetAutomatState();
                    if (state < 0 || (state & 7) != direction) {
                        made.gfx->DoCommand(direction, 0, 0);
                        made.gfx->DoCommand(-2, 0, 0);
                    }
                }
            }
            break;
        }
        case kRemoveBeing:
            RemoveBeing(GetI32(e + 14));
            break;
        case kEndSpell: {
            // Without a scene the event waits. Operating an object and switching groups do the
            // same.
            if (!scene) {
                done = false;
                break;
            }
            const int32_t spell = GetI32(e + 14);
            // Counts down so that a projectile leaving the list during its hit does not make the
            // loop skip another.
            for (uint32_t p = projectiles.count; p-- > 0;)
                if ((projectiles.data[p].flags & 0xF00) == 0x400 && projectiles.data[p].spellId == spell)
                    ProjectileHit(int(p), -1, true);
            break;
        }
        case kOperateObject: {
            if (!scene) {
                done = false;
                break;
            }
            const int object = map ? map->FindIAObj(TextAt(e, 15)) : -1;
            if (object >= 0) {
                const bool open = map->objects.data[object].IsOpen();
                // The link is not told which command was meant, so it is called only when command
                // and state belong together: 22 with an open object, 21 with one that is not open.
                // Otherwise the event ends without effect.
                if ((open && e[14] == 22) || (!open && e[14] == 21))
                    link->OperateMapObject(this->slot, object, -1);
            }
            break;
        }
        case kSwitchGroup:
            if (!scene) {
                done = false;
                break;
            }
            if (map)
                SwitchGroup(*this, TextAt(e, 14));
            // Never being due again keeps the record from running on each pass, while done = false
            // keeps it in the list until AddEvent replaces it.
            SetDue(e, levelevent::kNever);
            done = false;
            break;
        case kLevelChange:
            // The arguments do not follow the record's layout: the int at 30 comes after the
            // direction at 298, and the byte at 26 after the fixed true. The answer is not looked
            // at, so a refused change is not tried again.
            link->RequestLevelChange(GetI32(e + 18), GetI32(e + 22), TextAt(e, 34), GetI32(e + 290),
                                     GetI32(e + 294), e[298], GetI32(e + 30), true, e[26] != 0, TextAt(e, 299));
            break;
        case kSetParty:
            // There is no break, so the setting reaches all living beings of that name outside the
            // player slots. The match is on the being's own name, not its character type.
            for (int slot = kPlayerSlots; slot < kBeingSlots; ++slot) {
                Being* being = beings[slot];
                if (!being || being->GetAttribute(kAttrHealth) == 0 || StrCmpI(being->name, TextAt(e, 15)) != 0)
                    continue;
                being->SetPartyLeader(e[14]);
                if (being->behaviour.strategyKind == 5 && !being->IsPlayerControlled())
                    link->SetBeingStrategy(this->slot, slot, 0);
            }
            break;
        case kKillBeing: {
            const int slot = FindByCharType(*this, TextAt(e, 18));
            if (slot < 0)
                break;
            if (!IsAvailable(*beings[slot])) {
                done = false;
                break;
            }
            // Health is already 0 when the link is called, so KillBeing must not expect to find
            // the old value.
            beings[slot]->health = 0;
            link->KillBeing(this->slot, slot, GetI32(e + 14));
            break;
        }
        case kTakeItem: {
            const int slot = GetI32(e + 14);
            Being* being = GetBeing(slot);
            if (!being)
                break;
            const int place = GetI32(e + 18);
            const int index = GetI32(e + 22);
            link->TakeItem(this->slot, slot, place, index, nullptr);
            // Place -1 with index 0 is the main hand; taking from anywhere else ends the event
            // here.
            if (place != -1 || index != 0)
                break;
            // The main hand was emptied: the first identified arrows of the
            // bag take its place.
            const ItemDatabase* items = link->GetItems();
            if (!items)
                break;
            for (const BagEntry& entry : being->inventory.bag) {
                const ItemType* type = items->GetType(entry.item.type);
                if (!type || type->itemClass != kItemArrows || items->IsUnidentified(entry.item))
                    continue;
                ItemRecord taken;
                // The cell is copied first because entry refers into the bag, which TakeItem may
                // change.
                const int cellX = entry.x, cellY = entry.y;
                if (link->TakeItem(this->slot, slot, cellX, cellY, &taken))
                    link->PlaceItem(this->slot, slot, -1, 0, taken);
                // Leaves the loop even when the arrows could not be taken, since the bag may have
                // changed under it.
                break;
            }
            break;
        }
        default:
            break; // refused by AddEvent
        }
        if (done) {
            // The step may have changed the list (a being's removal does
            // not, but be safe): find the record again.
            uint32_t at = j;
            if (at >= events.count || events.data[at] != e) {
                at = events.count;
                for (uint32_t k = 0; k < events.count; ++k)
                    if (events.data[k] == e)
                        at = k;
            }
            // A record that is no longer in the list is not freed here.
            if (at < events.count) {
                delete[] e;
                // j stays put because the next record moves into the gap: with A, B, C and B done
                // at 1, C is now at 1.
                events.RemoveRange(at, 1);
            }
        } else {
            ++j;
        }
    }
}
