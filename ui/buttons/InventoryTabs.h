// The tabs of the inventory's two halves: the character page, then bags 1
// to 4. The halves may not show the same thing.
#pragma once

namespace inventorytabs {

constexpr const char* kLeft[5] = {"lmapchar_btn", "lbag1_btn", "lbag2_btn", "lbag3_btn", "lbag4_btn"};
constexpr const char* kRight[5] = {"rmapchar_btn", "rbag1_btn", "rbag2_btn", "rbag3_btn", "rbag4_btn"};

} // namespace inventorytabs
