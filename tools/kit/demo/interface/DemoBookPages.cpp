// The book pages of the demo's HUD and their content, added to each class's
// page: in "bookpages_uic", beside the inventory's frame "framebtns_uic" in
// the centred "frame_uic" (DemoHud.cpp):
//  - "journal_uic": the two journal pages "journal-leftpage_dw" and
//    "journal-rightpage_dw" with the section buttons "questbook_btn",
//    "notebook_btn" and "provebook_btn", labelled with their books;
//  - "ssbook_uic": the spell book's scrolled pages "ssbookleft_sb" and
//    "ssbookright_sb" with the skill-list toggle "skillbook_bt2" ("Skills",
//    at the end of the row of the school tabs, DemoHud.cpp);
// and in "main_uic":
//  - "iteminfoboxdt_uic" in the centred "iteminfobox_uic": the item-info
//    box with the name window "itemname_dw", the picture area
//    "iteminfo_ia", the scrolled lines "iteminfo_sb" and the release button
//    "itemdestroy_btr", labelled "Destroy";
//  - "dialogbox_uic": the conversation's scrolled lines "dialogbox_sb";
//  - the message console "consoleinfobox_sb", scrolled lines at the right
//    end of the bar along the bottom (the rules' messages to the player
//    and the chat of a network game).
// Besides: the float box of one value line of the item-info box
// ("graphics\UI\iteminfobox-float-box.gfx"), the icons of every spell and
// skill ("Graphics\icons\"), and the texts the pages show.
#include <cstdio>
#include <string>
#include <vector>

#include "rules/magic/Spells.h"
#include "tools/kit/demo/DemoPictures.h"
#include "tools/kit/demo/interface/DemoHudLayout.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "world/beings/SkillDefinitions.h"

namespace demo {

namespace {

using namespace pictures;

constexpr const char* kFolder = "graphics\\UI\\demo\\";
constexpr int kButtonWidth = 96, kButtonHeight = 28, kBar = 20;
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The shared pictures of the pages: transparent ones that give text windows
// and areas their size, and the three faces of the buttons and bar parts.
std::string Clear(int w, int h)
{
    return std::string(kFolder) + "book_clear_" + std::to_string(w) + "x" + std::to_string(h) + ".tga";
}
std::string Face(const char* state, int w, int h)
{
    return std::string(kFolder) + "book_button_" + std::to_string(w) + "x" + std::to_string(h) + "_" + state +
           ".tga";
}

using namespace hud;

// The journal's and the spell book's two pages, side by side under the tabs.
constexpr int kPageTop = kPanelTop + 40;
constexpr int kPageW = (kPanelWidth - 24) / 2, kPageH = kPanelHeight - 48;
constexpr int kLeftPageX = kPanelLeft + 8, kRightPageX = kPanelLeft + kPanelWidth / 2 + 4;
// The item-info box.
constexpr int kBoxW = 400, kBoxH = kPanelHeight, kBoxX = kPanelLeft + (kPanelWidth - kBoxW) / 2, kBoxY = kPanelTop;
constexpr int kLinesH = kBoxH - 240;
// The item's name, and one value line of its float box: each box is raised
// by 10 pixels over the one before, so a line is that much taller than its
// text.
constexpr int kNameH = 36, kLineH = 34;
// The conversation: over the lower part of the panels' area, as wide as an
// 800 x 600 screen.
constexpr int kTalkW = 800, kTalkX = (kPageWidth - kTalkW) / 2, kTalkY = 384, kTalkH = kPanelBottom - kTalkY;
constexpr int kTalkLinesH = kTalkH - 16;
// The console: the right end of the bar along the bottom. Scrolled to its
// newest line, it shows what lies above the interface's bottom margin of
// the console (12 pixels): as tall as five lines of its font (19 pixels
// each) and that margin, it shows whole lines, with none cut at its top.
constexpr int kConsoleLine = 19, kConsoleMargin = 12;
constexpr int kConsoleW = 264, kConsoleH = kConsoleMargin + 5 * kConsoleLine;
constexpr int kConsoleX = kPageWidth - 8 - kConsoleW, kConsoleY = kBarTop + 8;
static_assert(kConsoleX >= kBarLeftPartRight + 16 + (kPageWidth - 800), "the console clears the buttons at 800 pixels");
const int kClearSizes[][2] = {{kPageW, kPageH},     {kPageW - kBar - 4, kPageH},
                              {kBoxW - 32, kNameH}, {kBoxW - 32 - kBar - 4, kLinesH},
                              {128, 128},           {190, kLineH},
                              {144, kLineH},        {kTalkW - 24 - kBar - 4, kTalkLinesH},
                              {kConsoleW - kBar - 4, kConsoleH}};
const int kFaceSizes[][2] = {{kButtonWidth, kButtonHeight}, {kBar, kBar}, {kBar, 40}};
const int kShaftHeights[] = {kPageH - 2 * kBar, kLinesH - 2 * kBar, kTalkLinesH - 2 * kBar, kConsoleH - 2 * kBar};

class PageWriter {
public:
    PageWriter(DemoSet& set, const std::string& className, uint32_t accent)
        : _set(set), _prefix(std::string(kFolder) + className + "_book_"), _accent(accent)
    {
    }

    // A panel with a plain background.
    kit::TileDesc Panel(const std::string& name, int x, int y, int w, int h)
    {
        kit::TileDesc panel = Node(name, x, y, w, h, false);
        const std::string background = _prefix + name + ".tga";
        const uint32_t accent = _accent;
        _set.Pack(background, Tga(w, h, [=](int px, int py) {
                      if (px < 3 || py < 3 || px >= w - 3 || py >= h - 3)
                          return accent;
                      return ((px / 8 + py / 8) % 2) ? 0xF0302418u : 0xF02C2016u;
                  }));
        panel.back.push_back(Ani({background}, x, y, w, h, 3));
        return panel;
    }
    // A text window: an invisible object that gives the window its place.
    void Window(kit::TileDesc& node, const std::string& name, int x, int y, int w, int h)
    {
        AddObject(node, name, Ani({Clear(w, h)}, x, y, w, h, 3));
    }
    // A scrolled window "<base>_ca_sb" with its bar on the right.
    void Scrolled(kit::TileDesc& node, const std::string& base, int x, int y, int w, int h)
    {
        Window(node, base + "_ca_sb", x, y, w - kBar - 4, h);
        const int barX = x + w - kBar;
        Button(node, base + "_btnup_sb", barX, y, kBar, kBar);
        AddObject(node, base + "_shaft_sb",
                  Ani({std::string(kFolder) + "book_shaft_" + std::to_string(h - 2 * kBar) + ".tga"}, barX, y + kBar,
                      kBar, h - 2 * kBar, 3));
        Button(node, base + "_rider_sb", barX, y + kBar, kBar, 40);
        Button(node, base + "_btndn_sb", barX, y + h - kBar, kBar, kBar);
    }
    // A button of three faces whose picture names carry the state words.
    void Button(kit::TileDesc& node, const std::string& name, int x, int y, int w = kButtonWidth,
                int h = kButtonHeight)
    {
        AddObject(node, name, Ani({Face("normal", w, h), Face("lock", w, h), Face("unuse", w, h)}, x, y, w, h, 3));
    }

    // A tab: a button whose three faces carry its label.
    void Tab(kit::TileDesc& node, const std::string& name, int x, int y, const char* label)
    {
        std::vector<std::string> faces;
        for (const char* state : {"normal", "lock", "unuse"}) {
            const std::string picture = std::string(kFolder) + "book_tab_" + name + "_" + state + ".tga";
            if (!_set.Packed(picture))
                _set.Pack(picture, TabFace(state, label));
            faces.push_back(picture);
        }
        AddObject(node, name, Ani(faces, x, y, kButtonWidth, kButtonHeight, 3));
    }

private:
    static std::string TabFace(const std::string& state, const char* label)
    {
        const uint32_t fill = state == "lock" ? 0xFF806040u : state == "unuse" ? 0xFF505050u : 0xFF4A3A28u;
        std::vector<uint32_t> pixels =
            Pixels(kButtonWidth, kButtonHeight, Box(kButtonWidth, kButtonHeight, fill, 0xFFB09060u, 2));
        DrawText(kButtonWidth, kButtonHeight, pixels, label, 14,
                 state == "lock" ? 0xFFFFF0u : state == "unuse" ? 0x9A9A9Au : 0xE8D8B0u,
                 [](SIZE extent) { return POINT{(kButtonWidth - extent.cx) / 2, (kButtonHeight - extent.cy) / 2}; });
        return TgaOfPixels(kButtonWidth, kButtonHeight, pixels);
    }

    DemoSet& _set;
    std::string _prefix;
    uint32_t _accent;
};

bool IsSchool(int skill) { return skill >= kSkillTheologia && skill <= kSkillLiberLuc; }

// What the book and a scroll call each spell, and what they say it does.
struct SpellText {
    const char* name;
    const char* description;
};
const SpellText kSpellTexts[kSpellCount] = {
    // Liber Art
    {"Daze", "Blurs the target's senses for a few seconds."},
    {"Terror", "Fills the target with fear, so that it flees from you; a master frightens every enemy near."},
    {"Breath of the Dead", "A breath of the grave chills the target; from the second rank it also saps its stamina."},
    {"Astral Strike", "Strikes the target with the force of the stars."},
    {"Cloud of Vermin", "Vermin swarm over every enemy around a point, biting and spreading disease."},
    {"Vampirism", "Wounds the target; from the second rank you drink some of the life taken."},
    {"Disintegration", "Slowly unmakes the target's body."},
    {"Plague", "Spreads the plague among the enemies around a point."},
    {"Death Word", "Kills a target whose level is below yours and your level in the school together."},
    {"Dance of the Dead", "The dead dance around a point, wounding every enemy there for five seconds."},
    // Liber Luc
    {"Intoxication", "Makes the target drunk."},
    {"Fire Ward", "Raises the target's resistance to fire for a while."},
    {"Poison Spit", "Poisons the target."},
    {"Madness", "Drives the target mad and drains its mana."},
    {"Crown of Thorns", "A crown of thorns bleeds the target for a few seconds."},
    {"Frost", "Freezes the target where it stands for a few seconds."},
    {"Possession", "Takes hold of the target's will for a few seconds."},
    {"Hellhounds", "Calls hounds of hell to fight at your side."},
    {"Infernal Flames", "Hellfire burns every enemy around a point."},
    {"Sabbath", "A witches' sabbath tears at every enemy around a point."},
    // Directorium
    {"Foresight", "Tells you what every item you carry is."},
    {"Open Wounds", "Tears open the target's wounds."},
    {"Curse", "Curses the target for a few seconds."},
    {"Light", "Surrounds you with a light that sharpens your sight."},
    {"Blindness", "Blinds the target."},
    {"Crucifixion", "Heals the target a little, then binds it as if nailed to a cross."},
    {"Stoning", "A hail of stones strikes the target."},
    {"Invisibility", "Hides you and your companions from sight."},
    {"Stigma", "Brands the target, sapping its strength."},
    {"Incineration", "Burns the target to ashes."},
    // Adversum
    {"Frost Ward", "Raises the target's resistance to cold for a while."},
    {"Cure", "Cures the target of diseases."},
    {"Purification", "Cleanses the target of poisons, curses and the spells on it."},
    {"Body Ward", "Raises the target's resistance to physical harm for a while."},
    {"Shield of Faith", "Strengthens the target's defence against spells."},
    {"Dispel Magic", "Ends the spells on every being around a point."},
    {"Lightning", "Strikes the target with lightning."},
    {"Expulsion", "Banishes an undead or demonic target weaker than you."},
    {"Protective Circle", "A circle of protection around you turns your attackers away."},
    {"Pillar of Salt", "Slows every enemy around you as if turned to salt."},
    // Theologia
    {"Blessing", "Blesses the target, so that it fights better for a while."},
    {"Persistence", "Restores the target's stamina over time."},
    {"Firm Belief", "Strengthens the target's faith against harm."},
    {"Healing Touch", "Heals the target's wounds."},
    {"Light Ward", "Raises the target's resistance to lightning for a while."},
    {"Mirror of Pain", "Turns part of the harm the target suffers back on its attacker."},
    {"God's Grace", "Takes you back to your holy ground."},
    {"Holy Ground", "Hallows the ground where you stand: the undead and demons there suffer."},
    {"Transubstantiation", "Turns a weaker creature into a lamb."},
    {"Resurrection", "Brings a fallen companion back to life."},
    // Elenchos
    {"Weakness", "Weakens the target's strength, dexterity and speed."},
    {"Sharp Senses", "Sharpens your senses."},
    {"Poison Ward", "Raises the target's resistance to poison for a while."},
    {"Stone Skin", "Hardens the target's skin against blows."},
    {"Fury", "Fills the target with fury: stronger and fiercer for a while."},
    {"Shatter", "Shatters a lock, a door or a chest."},
    {"Storm", "A storm slows and blinds every enemy around a point."},
    {"Regeneration", "Closes the target's wounds over time."},
    {"Ball Lightning", "Looses balls of lightning at a point."},
    {"Rain of Fire", "Fire rains on every enemy around a point."},
    // Diquis
    {"Vision", "Opens the target's eyes to what is hidden."},
    {"Mighty Word", "A word of power wounds the target."},
    {"Archangel's Blade", "An archangel's blade sharpens the target's blows."},
    {"Locusts", "A swarm of locusts eats at the target."},
    {"Levitation", "Lifts your party; or opens a door, or fetches an item from afar."},
    {"Salvation", "Watches over you for a while."},
    {"Sacrifice", "Gives your stamina to heal your wounds."},
    {"Halo", "A halo shields you for a while."},
    {"Archangel's Strength", "Lends the target an archangel's strength."},
    {"Wrath of Heaven", "Lightning from heaven strikes every enemy around a point and breaks what stands there."},
};

// An icon: a framed square in the school's or skill kind's colour.
std::string Icon(uint32_t colour)
{
    return Tga(32, 32, Box(32, 32, colour, 0xFF201810u, 2));
}

} // namespace

void AddDemoBookPanels(DemoSet& set, kit::TileDesc& frame, kit::TileDesc& books, const std::string& className,
                       uint32_t accent)
{
    PageWriter w(set, className, accent);

    kit::TileDesc journal = w.Panel("journal_uic", kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight);
    w.Window(journal, "journal-leftpage_dw", kLeftPageX, kPageTop, kPageW, kPageH);
    w.Window(journal, "journal-rightpage_dw", kRightPageX, kPageTop, kPageW, kPageH);
    w.Tab(journal, "questbook_btn", kPanelLeft + 4, kTabRowY, "Quests");
    w.Tab(journal, "provebook_btn", kPanelLeft + 104, kTabRowY, "Proofs");
    w.Tab(journal, "notebook_btn", kPanelLeft + 204, kTabRowY, "Notes");
    books.children.push_back(journal);

    kit::TileDesc book = w.Panel("ssbook_uic", kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight);
    w.Scrolled(book, "ssbookleft", kLeftPageX, kPageTop, kPageW, kPageH);
    w.Scrolled(book, "ssbookright", kRightPageX, kPageTop, kPageW, kPageH);
    w.Tab(book, "skillbook_bt2", kPanelRight - 4 - kButtonWidth, kTabRowY, "Skills");
    books.children.push_back(book);

    kit::TileDesc box = w.Panel("iteminfoboxdt_uic", kBoxX, kBoxY, kBoxW, kBoxH);
    w.Window(box, "itemname_dw", kBoxX + 16, kBoxY + 12, kBoxW - 32, kNameH);
    AddObject(box, "iteminfo_ia", Ani({Clear(128, 128)}, kBoxX + 136, kBoxY + 48, 128, 128, 3));
    w.Scrolled(box, "iteminfo", kBoxX + 16, kBoxY + 184, kBoxW - 32, kLinesH);
    w.Tab(box, "itemdestroy_btr", kBoxX + kBoxW - 16 - kButtonWidth, kBoxY + kBoxH - 44, "Destroy");
    kit::TileDesc centred = Node("iteminfobox_uic", kBoxX, kBoxY, kBoxW, kBoxH, false);
    centred.children.push_back(box);
    frame.children.push_back(centred);

    kit::TileDesc talk = w.Panel("dialogbox_uic", kTalkX, kTalkY, kTalkW, kTalkH);
    w.Scrolled(talk, "dialogbox", kTalkX + 12, kTalkY + 12, kTalkW - 24, kTalkLinesH);
    frame.children.push_back(talk);

    w.Scrolled(frame, "consoleinfobox", kConsoleX, kConsoleY, kConsoleW, kConsoleH);
}

bool AddDemoBookPages(DemoSet& set, std::string*)
{
    // The shared pictures of the panels.
    for (const auto& size : kClearSizes)
        set.Pack(Clear(size[0], size[1]), Tga(size[0], size[1], [](int, int) { return 0x00000000u; }));
    for (const auto& size : kFaceSizes)
        for (const char* state : {"normal", "lock", "unuse"}) {
            const std::string name = state;
            const uint32_t fill = name == "lock" ? 0xFF806040u : name == "unuse" ? 0xFF505050u : 0xFF4A3A28u;
            set.Pack(Face(state, size[0], size[1]), Tga(size[0], size[1], Box(size[0], size[1], fill, 0xFFB09060u, 2)));
        }
    for (int h : kShaftHeights)
        set.Pack(std::string(kFolder) + "book_shaft_" + std::to_string(h) + ".tga",
                 Tga(kBar, h, [](int, int) { return 0xFF2A2016u; }));

    // One value line of the item-info box: its label and its value.
    kit::TileDesc line = Node("iibfb_uic", 0, 0, 340, kLineH);
    AddObject(line, "iibfb-name_dw", Ani({Clear(190, kLineH)}, 0, 0, 190, kLineH, 3));
    AddObject(line, "iibfb-value_dw", Ani({Clear(144, kLineH)}, 196, 0, 144, kLineH, 3));
    set.Pack("graphics\\UI\\iteminfobox-float-box.gfx", SceneFile(line));

    // The icons of the spells (by school) and of the skills (active or
    // passive), each in its active look ("_a", the book and a lit belt
    // slot) and its normal one ("_n", the cursor and a belt slot).
    static const uint32_t kSchoolColours[kSchoolCount] = {0xFFE0D080u, 0xFF60C060u, 0xFF6080E0u, 0xFFD05020u,
                                                          0xFF7040A0u, 0xFF80C0E0u, 0xFFA0A0A0u};
    auto icons = [&](const char* name, uint32_t colour) {
        set.Pack(std::string("Graphics\\icons\\") + name + "_a.tga", Icon(colour));
        set.Pack(std::string("Graphics\\icons\\") + name + "_n.tga", Icon(0xFF000000u | ((colour >> 1) & 0x7F7F7Fu)));
    };
    for (int spell = 0; spell < kSpellCount; ++spell)
        if (const SpellDefinition* definition = GetSpellDefinition(spell))
            icons(definition->icon, kSchoolColours[definition->school % kSchoolCount]);
    for (int skill = kFirstSkillId; skill < kFirstSkillId + kSkillCount; ++skill)
        if (const SkillDefinition* definition = GetSkillDefinition(skill))
            icons(definition->icon, definition->activated ? 0xFFC08040u : 0xFF808060u);
    return true;
}

std::string DemoSchoolName(int school)
{
    const SkillDefinition* definition = GetSkillDefinition(kFirstSkillId + school);
    const std::string name = definition != nullptr && IsSchool(kFirstSkillId + school) ? definition->name : "";
    return name.starts_with("Magic-") ? name.substr(6) : name;
}

void AddDemoBookTexts(LocalizedTextsWriter& texts)
{
    texts.Add(u"ShowInfo_NotIdentified", u"You don't know what this is yet.")
        .Add(u"ItemInfo_Price", u"Price")
        .Add(u"ItemInfo_Price2", u"%d gold")
        .Add(u"ItemInfo_Durab", u"Durability")
        .Add(u"ItemInfo_Durab2", u"%d / %d")
        .Add(u"ItemInfo_Durab2_Ind", u"indestructible")
        .Add(u"ItemInfo_NumItems", u"Pieces")
        .Add(u"ItemInfo_Money", u"Amount")
        .Add(u"ItemInfo_Money2", u"%d gold")
        .Add(u"ItemInfo_NumSpells", u"Uses")
        .Add(u"ItemInfo_NumSpells2", u"%d of %d")
        .Add(u"ItemInfo_Armour_Quality", u"Protection")
        .Add(u"ItemInfo_Armour_Speed", u"Speed")
        .Add(u"ItemInfo_Armour_Mastery", u"Mastery needed")
        .Add(u"ItemInfo_Weap_Damage", u"Damage")
        .Add(u"ItemInfo_Weap_Accuracy", u"Accuracy")
        .Add(u"ItemInfo_Weap_Speed", u"Speed")
        .Add(u"ItemInfo_Weap_Mastery", u"Mastery needed")
        .Add(u"ItemInfo_Seal_Damage", u"Damage")
        .Add(u"ItemInfo_Seal_Mana", u"Mana")
        .Add(u"ItemInfo_Scroll_MagicType", u"School")
        .Add(u"ItemInfo_Scroll_ReqAbilLevel", u"Rank needed")
        .Add(u"Spell_CantCast", u"You cannot cast this spell.")
        .Add(u"SpellInfo_Skill", u"Your rank: %s")
        .Add(u"SpellInfo_Mana", u"Mana: %d")
        .Add(u"SpellInfo_CastTime", u"Casting time: %d")
        .Add(u"SpellInfo_RestTime", u"Rest: %d s")
        .Add(u"SpellInfo_Prob", u"Chance: %d %%")
        .Add(u"SkillInfo_Level", u"Rank: %s")
        .Add(u"SkillInfo_Rank", u"Level: %d");
    // The ranks of a skill; a school's ranks are also the circles of its
    // spells, the least rank that casts them.
    static const char16_t* const kRanks[] = {u"novice", u"apprentice", u"adept", u"master"};
    static const char16_t* const kCircles[] = {u"I", u"II", u"III", u"IV"};
    for (int rank = 1; rank <= 4; ++rank) {
        texts.Add(u"SkillLevel_" + Wide(std::to_string(rank)), kRanks[rank - 1]);
        texts.Add(u"MagicSkillLevel_" + Wide(std::to_string(rank)), kCircles[rank - 1]);
    }
    for (int spell = 0; spell < kSpellCount; ++spell) {
        const std::u16string id = Wide(std::to_string(spell));
        texts.Add(u"SpellName_" + id, Wide(kSpellTexts[spell].name));
        texts.Add(u"SpellDesc_" + id,
                  Wide(kSpellTexts[spell].description) + u" Your level in its school: $$X$$.");
    }
    for (int skill = 0; skill < kSkillCount; ++skill) {
        if (const SkillDefinition* definition = GetSkillDefinition(kFirstSkillId + skill)) {
            const std::string name = definition->name;
            // The names of the skills in items' descriptions; a school's is
            // its book's, also the tooltip of its spell-book tab.
            const std::string shown = IsSchool(kFirstSkillId + skill) ? DemoSchoolName(skill) : name;
            texts.Add(u"ScrollAbil_" + Wide(name), Wide(shown));
            texts.Add(u"Abil_" + Wide(name), Wide(shown));
        }
    }
}

} // namespace demo
