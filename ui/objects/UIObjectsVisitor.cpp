/*
 * Sorts UI objects into kinds by the tail of their names and calls the matching operations of a
 * visitor. Visit takes one object of a tree walk, looks its name up in the suffix table and runs
 * the operations of the one row that fits, so a derived class overrides just the kinds it needs.
 * UINameEndsWith shares the tail test; the two name comparisons at the end respect case, unlike
 * it.
 */
#include "ui/objects/UIObjectsVisitor.h"

#include <cstring>

#include "scene/trees/TileGfx.h"
#include "ui/objects/UIObjectId.h"

namespace {

using KindOperation = void (UIObjectsVisitor::*)(Interactive*, TileGfx*);

// The longer suffixes demand one byte more than their own length, so a bare "_shaft_hsl" (10
// bytes, minimum 11) has no kind, while a bare "_btn" counts as a button.
struct SuffixRow {
    const char* suffix;
    size_t minimumLength;
    KindOperation operations[4]; // null-terminated when shorter
};

using V = UIObjectsVisitor;

// The suffix table, in the order it is tested.
const SuffixRow kRows[] = {
    {"_btn", 4, {&V::OnClickable, &V::OnButton}},
    {"_bt2", 4, {&V::OnClickable, &V::OnToggleButton}},
    {"_btd", 4, {&V::OnClickable, &V::OnDelayedToggleButton}},
    {"_btr", 4, {&V::OnClickable, &V::OnReleaseButton}},
    {"_uic", 4, {&V::OnComponent}},
    {"_hpb", 4, {&V::OnProgressBar, &V::OnHorizontalProgressBar}},
    {"_vpb", 4, {&V::OnProgressBar, &V::OnVerticalProgressBar}},
    {"_ia", 4, {&V::OnItemArea}},
    {"_ind", 4, {&V::OnIndicator}},
    {"_btnup_sb", 10, {&V::OnClickable, &V::OnScrollBarUpButton, &V::OnScrollBarPart}},
    {"_btndn_sb", 10, {&V::OnClickable, &V::OnScrollBarDownButton, &V::OnScrollBarPart}},
    {"_shaft_sb", 10, {&V::OnScrollBarShaft, &V::OnScrollBarPart}},
    {"_rider_sb", 10, {&V::OnClickable, &V::OnScrollBarRider, &V::OnScrollBarPart}},
    {"_ca_sb", 7, {&V::OnScrollClientArea, &V::OnScrollBarPart}},
    {"_lct", 4, {&V::OnLocator}},
    {"_dw", 4, {&V::OnDlgWnd}},
    {"_btnlft_hsl", 12, {&V::OnClickable, &V::OnHSliderLeftButton, &V::OnHSliderPart, &V::OnSliderPart}},
    {"_btnrght_hsl", 13, {&V::OnClickable, &V::OnHSliderRightButton, &V::OnHSliderPart, &V::OnSliderPart}},
    {"_shaft_hsl", 11, {&V::OnHSliderShaft, &V::OnHSliderPart, &V::OnSliderPart}},
    {"_rider_hsl", 11, {&V::OnClickable, &V::OnHSliderRider, &V::OnHSliderPart, &V::OnSliderPart}},
    {"_btndn_vsl", 11, {&V::OnClickable, &V::OnVSliderDownButton, &V::OnVSliderPart, &V::OnSliderPart}},
    {"_btnup_vsl", 11, {&V::OnClickable, &V::OnVSliderUpButton, &V::OnVSliderPart, &V::OnSliderPart}},
    {"_shaft_vsl", 11, {&V::OnVSliderShaft, &V::OnVSliderPart, &V::OnSliderPart}},
    {"_rider_vsl", 11, {&V::OnClickable, &V::OnVSliderRider, &V::OnVSliderPart, &V::OnSliderPart}},
};

// Only A to Z are folded, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool TailEquals(const char* name, size_t length, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (length < n)
        return false;
    const char* tail = name + (length - n);
    for (size_t i = 0; i < n; ++i)
        if (Lower(tail[i]) != Lower(suffix[i]))
            return false;
    return true;
}

} // namespace

// The four-byte floor matters for three-byte suffixes: "_ia" alone fails, "x_ia" passes.
bool UINameEndsWith(const char* npName, const char* suffix)
{
    if (!npName || !suffix)
        return false;
    const size_t length = std::strlen(npName);
    return length >= 4 && TailEquals(npName, length, suffix);
}

bool UIObjectsVisitor::Visit(Interactive* object, void* context)
{
    const char* name = object ? object->GetName() : nullptr;
    if (!name)
        return true;
    const size_t length = std::strlen(name);
    if (length < 4)
        return true;
    // The context arrives as void*, so whoever starts the walk must pass a TileGfx* or null.
    auto* owner = static_cast<TileGfx*>(context);
    for (const SuffixRow& row : kRows) {
        if (length < row.minimumLength || !TailEquals(name, length, row.suffix))
            continue;
        // Operations run in the row's order through virtual dispatch: "volume_rider_hsl" gets
        // OnClickable, OnHSliderRider, OnHSliderPart, then OnSliderPart. Unfilled slots are null
        // and skipped.
        for (KindOperation operation : row.operations)
            if (operation)
                (this->*operation)(object, owner);
        break;
    }
    return true;
}

bool UIObjectId::operator==(const char* npOther) const
{
    if (text == npOther)
        return true;
    if (!text || !npOther)
        return false;
    return std::strcmp(text, npOther) == 0;
}

bool UIObjectToken::Matches(const char* npText) const
{
    if (name == npText)
        return true;
    if (!name || !npText)
        return false;
    // Works both ways: "start_btn" matches "start" and the reverse. An empty text is contained in
    // every text, so it matches any non-null one.
    return std::strstr(name, npText) != nullptr || std::strstr(npText, name) != nullptr;
}
