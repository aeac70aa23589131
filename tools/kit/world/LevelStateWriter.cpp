/*
 * Turns level events and level states into raw bytes. An event is built in two steps: a payload
 * builder lays out the fields of one kind, then LevelEventRecord puts size, due time and kind in
 * front. Finished records go into StaFile::events or, through NewLevelEvent, to an owner on the
 * heap. StaFile::Bytes writes the lists in a fixed order and doesn't compare the fields with each
 * other, so contradictory values come out as given.
 */
#include "tools/kit/world/LevelStateWriter.h"

#include <cstring>

namespace kit {

std::vector<uint8_t> LevelEventRecord(uint16_t kind, int64_t due, const std::vector<uint8_t>& payload)
{
    ByteBuilder b;
    // The size counts the 14 header bytes too (4 + 8 + 2): an EventInt payload of 4 bytes gives
    // 18.
    b.I32(int32_t(14 + payload.size())).I64(due).U16(kind).Raw(payload);
    return b.bytes;
}

uint8_t* NewLevelEvent(const std::vector<uint8_t>& record)
{
    // The new owner must release it with delete[]. No length is returned, but the record's first
    // four bytes hold it.
    uint8_t* copy = new uint8_t[record.size()];
    std::memcpy(copy, record.data(), record.size());
    return copy;
}

std::vector<uint8_t> EventInt(int32_t value) { return ByteBuilder().I32(value).bytes; }

std::vector<uint8_t> EventAddBeing(const std::vector<uint8_t>& blob, int32_t x, int32_t y)
{
    // The blob's length stands before x and y, not directly before the blob.
    return ByteBuilder().I32(int32_t(blob.size())).I32(x).I32(y).Raw(blob).bytes;
}

std::vector<uint8_t> EventMoveBeing(bool kill, int32_t x, int32_t y, const std::string& charType,
                                    const std::string& level)
{
    return ByteBuilder().U8(kill ? 1 : 0).I32(x).I32(y).CString(charType).CString(level).bytes;
}

std::vector<uint8_t> EventTransform(const std::string& charType, const std::string& newCharType)
{
    return ByteBuilder().CString(charType).CString(newCharType).bytes;
}

std::vector<uint8_t> EventOperate(uint8_t command, const std::string& object)
{
    return ByteBuilder().U8(command).CString(object).bytes;
}

std::vector<uint8_t> EventGroup(const std::string& value) { return ByteBuilder().CString(value).bytes; }

std::vector<uint8_t> EventLevelChange(int32_t value18, int32_t value22, uint8_t flag26, int32_t value30,
                                      const std::string& level, int32_t x, int32_t y, uint8_t direction,
                                      const std::string& video)
{
    ByteBuilder b;
    // The numbers in the parameter names are offsets in the whole record, whose payload starts at
    // 14: the leading zero fills 14 to 17, and three zero bytes after flag26 bring value30 to
    // offset 30.
    b.I32(0).I32(value18).I32(value22).U8(flag26).U8(0).U8(0).U8(0).I32(value30);
    std::vector<uint8_t> field(256, 0);
    // At most 255 bytes are copied, so the fixed 256-byte field keeps a terminating zero even for
    // a longer name.
    std::memcpy(field.data(), level.data(), std::min(level.size(), size_t(255)));
    b.Raw(field).I32(x).I32(y).U8(direction).CString(video);
    return b.bytes;
}

std::vector<uint8_t> EventSetParty(uint8_t leader, const std::string& beingName)
{
    return ByteBuilder().U8(leader).CString(beingName).bytes;
}

std::vector<uint8_t> EventKill(int32_t killer, const std::string& charType)
{
    return ByteBuilder().I32(killer).CString(charType).bytes;
}

std::vector<uint8_t> EventTakeItem(int32_t slot, int32_t place, int32_t index)
{
    return ByteBuilder().I32(slot).I32(place).I32(index).bytes;
}

std::vector<uint8_t> StaFile::Bytes() const
{
    ByteBuilder b;
    b.U16(version).U32(uint32_t(objects.size()));
    for (const StaObject& o : objects) {
        b.U32(o.state).U32(o.extra).I32(o.lives).U16(o.mark);
        // Version 0 has neither the length nor the bytes of vars.
        if (version >= 1)
            b.U32(uint32_t(o.vars.size())).Raw(o.vars);
    }
    b.U32(uint32_t(traps.size()));
    for (uint32_t t : traps)
        b.U32(t);
    b.U32(uint32_t(areas.size()));
    for (const StaArea& a : areas) {
        // points holds single coordinates, so six of them count as 3 points. An odd last one is
        // dropped here and in the loop below.
        b.U32(uint32_t(a.points.size() / 2)).I32(a.id).I32(a.flags).I32(a.trapId);
        b.I32s({a.box[0], a.box[1], a.box[2], a.box[3], a.centre[0], a.centre[1]});
        for (size_t i = 0; i + 1 < a.points.size(); i += 2)
            b.U16(0).I32(a.points[i]).I32(a.points[i + 1]);
    }
    b.U32(uint32_t(spawnTimes.size()));
    for (int64_t t : spawnTimes)
        b.I64(t);
    b.I64(int64_t(projectileCounter)).I64(int64_t(groundItemCounter));
    b.U32(slotCount);
    // Every slot takes at least one byte, 0 when it is empty. Beings keyed outside 0 to slotCount
    // - 1 are not written.
    for (uint32_t slot = 0; slot < slotCount; ++slot) {
        auto it = beings.find(int(slot));
        if (it == beings.end()) {
            b.U8(0);
            continue;
        }
        const StaBeing& being = it->second;
        b.U8(1).U32(uint32_t(being.blob.size())).Raw(being.blob).I32(being.x).I32(being.y);
        b.U32(being.statusFlags).U32(being.statusSize);
        // Always twenty bytes, matching the default statusSize; another statusSize changes only
        // the number written before them.
        for (int i = 0; i < 20; ++i)
            b.U8(0);
    }
    b.U32(uint32_t(items.size()));
    for (const StaItem& item : items)
        b.I32(item.x).I32(item.y).I32(item.container).I64(int64_t(item.id)).I32(item.hidden).I32(item.value)
            .U32(uint32_t(item.item.size())).Raw(item.item);
    b.U32(uint32_t(projectiles.size()));
    for (const StaProjectile& p : projectiles) {
        // A projectile that isn't stored still counts in the list's length but consists of this
        // byte alone.
        b.U8(p.stored ? 1 : 0);
        if (!p.stored)
            continue;
        b.CString(p.name).F32(p.x).F32(p.y).F32(p.vx).F32(p.vy).U32(p.flags).I64(int64_t(p.serial)).I64(p.time);
        for (int32_t v : p.values)
            b.I32(v);
        b.U32(uint32_t(p.item.size())).Raw(p.item);
        for (int32_t v : p.spell)
            b.I32(v);
    }
    b.U32(uint32_t(events.size()));
    for (const std::vector<uint8_t>& e : events)
        b.Raw(e);
    // The mask has no length of its own; a consistent one holds as many bytes as its dimensions
    // call for, as the 3 x 2 sample does with 6.
    b.U32(maskWidth).U32(maskHeight).Raw(mask);
    return b.bytes;
}

StaFile SmallSta() { return StaFile(); }

StaFile FullSta()
{
    StaFile f;
    f.objects.resize(3);
    f.objects[1].state = 0x4000;
    f.objects[1].vars = {1, 2, 3};
    f.traps = {0x40000000u, 0};
    StaArea area;
    area.points = {0, 0, 10, 0, 10, 10};
    f.areas.push_back(area);
    f.spawnTimes = {5000, kEventNever};
    f.projectileCounter = 7;
    f.groundItemCounter = 9;
    // An empty item as the inventory writes it with names: a lone zero byte.
    f.items.push_back({10, 20, -1, 3, 0, 5, {0}});
    StaProjectile p;
    p.item = {0};
    f.projectiles.push_back(p);
    StaProjectile skipped;
    skipped.stored = false;
    f.projectiles.push_back(skipped);
    f.events.push_back(LevelEventRecord(7, 0, EventGroup("door_open")));
    f.events.push_back(LevelEventRecord(4, 100, EventInt(30)));
    // The due times run 0, 100, 50: the records keep the order in which they are added, not that
    // of time.
    f.events.push_back(LevelEventRecord(8, 50, EventLevelChange(0, 1, 0, 2, "town", 5, 6, 4, "")));
    f.maskWidth = 3;
    f.maskHeight = 2;
    f.mask = {1, 2, 3, 4, 5, 6};
    return f;
}

} // namespace kit
