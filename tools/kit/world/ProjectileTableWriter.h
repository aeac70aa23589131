// Writers of the projectile details "Data\ProjDetails.txt" and of the .prj
// launch tables, on top of TagTableWriter, and the projectile files of the
// demo data set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kit/foundation/TagTableWriter.h"

// One "projectile" element; children that are not given are left out.
struct KitProjectile {
    std::u16string name;
    std::optional<int> moveType;
    std::optional<int> speed;
    std::optional<int> range;
    std::optional<std::u16string> soundHit;
};

class ProjectileDetailsWriter {
public:
    // Starts the table with "<version>...</version>".
    explicit ProjectileDetailsWriter(std::u16string_view version = u"1.0");

    ProjectileDetailsWriter& Add(const KitProjectile& projectile);

    TagTableWriter& Table() { return _table; }
    std::vector<uint8_t> Bytes() const { return _table.Bytes(true); }
    bool Save(const std::string& path) const { return _table.Save(path, true); }

private:
    TagTableWriter _table;
};

// A launch-table move; an attribute that is not given is left out (the
// reader then repeats the previous move's value).
struct KitPrjMove {
    std::optional<int> move;
    std::optional<int> sprite;
    std::optional<int> dx;
    std::optional<int> dy;
};

struct KitPrjProj {
    std::u16string name;
    std::vector<KitPrjMove> moves;
};

struct KitPrjItem {
    std::u16string name;
    std::vector<KitPrjProj> projs;
};

struct KitPrjChar {
    std::u16string name;
    std::vector<KitPrjItem> items;
};

class PrjFileWriter {
public:
    explicit PrjFileWriter(std::u16string_view version = u"1.0");

    // One "char" element; the first element of every level carries "approx"
    // with the number of elements of that level.
    PrjFileWriter& Add(const KitPrjChar& character);

    TagTableWriter& Table() { return _table; }
    std::vector<uint8_t> Bytes() const { return _table.Bytes(true); }
    bool Save(const std::string& path) const { return _table.Save(path, true); }

private:
    TagTableWriter _table;
    bool _firstChar = true;
};

// The demo data set's projectile details, and the launch table of its
// archer ("Animations\guard_archer.prj").
std::vector<KitProjectile> DemoProjectiles();
std::vector<uint8_t> DemoProjectileDetails();
std::vector<uint8_t> DemoArcherPrj();
// The launch entries of the seals ("Seal0" to "Seal8", one per seal type)
// for a character whose casting moves start at the move firstMove (one move
// per direction).
std::vector<KitPrjItem> DemoSealLaunches(int firstMove);
