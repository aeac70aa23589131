// The projectile details: speed and range per projectile.
#pragma once

class ProjectileTable {
public:
    ProjectileTable() = default;
    ~ProjectileTable() = default;
    ProjectileTable(const ProjectileTable&) = delete;
    ProjectileTable& operator=(const ProjectileTable&) = delete;

    // "Data\ProjDetails.txt"; true when the file was read to its end.
    bool LoadDetails(const char* npFileName);
};
