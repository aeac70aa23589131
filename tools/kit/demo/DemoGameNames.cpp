/*
 * Holds fixed lists of the names of texts, sounds, pictures, character files and character types,
 * and hands each out by reference. Every function has the same shape: a static vector inside it is
 * filled on the first call and returned unchanged on later ones, so the functions share no state
 * and can be called in any order. The entries are pointers to string literals, which live as long
 * as the program. Nothing here opens a file or tests that a name exists; the lists are plain data
 * for callers to walk through.
 */
#include "tools/kit/demo/DemoGameNames.h"

namespace demo {

// Returns the text ids as bare keys, without the texts they stand for. The groups are only for the
// reader: the result is one flat list with no mark where a group ends. It is not sorted, as
// "Buy_NotEnoughMoney" comes before "Buy_ErrYour", so a lookup has to walk it or build a set
// first. Such a set should hold std::string or std::string_view, because comparing two const char*
// compares addresses and not letters.
const std::vector<const char*>& GameTextIds()
{
    // Each id is a key to be kept letter for letter, even where two look alike:
    // "NotEnoughStamina", "NotEnougStamina" and "InsuffStamina" are three separate entries.
    // Related families can't be derived from each other either. "GainNEff_Pois" stands beside
    // "NegEff_Poison", and "GainNEff_ImunMagic" has no "NegEff_" partner. Numbered families differ
    // in their first number: "ResForce_" runs from 0 to 4, while the ranks run from 1 to 4 for
    // each of "pri", "pal" and "thi". When adding an id, mind the comma: two literals without one
    // between them join silently into a single id.
    static const std::vector<const char*> ids = {
        // Trade, theft and mixing.
        "Buy_NotEnoughMoney", "Buy_ErrYour", "Sell_ErrOther", "SellResult_NotIdentified", "SellResult_Cursed",
        "SellResult_QuestItem", "Identify_AlreadyId", "Identify_NotEnoughMoney", "Identify_Identified",
        "CannotBeRepaired", "Repair_NotEnoughMoney", "Steal_Fail_Bad", "Steal_Fail_Good", "Steal_Nothing",
        "MixPotion_LowAbil", "MixPotion_Impossible", "GainedXMoney", "LostXMoney",
        // Doors, chests, traps and skills.
        "DoorLocked", "ChestLocked", "LockPickSucceeded", "Untrap_NoSkill", "Untrap_LowSkill", "TrapRemoved",
        "NotEnoughStamina", "NotEnougStamina", "InsuffStamina", "Repair_AbilLow", "Discreet_Discovered",
        // Spells, scrolls, books and the belt.
        "NotEnoughMana", "GetSpellInfo_Error", "NoCastForTime", "NoCastForTimeInf", "NoCastThisForTime",
        "NoCastThisForTimeInf", "NoCastSealsForTime", "NoCastSealsForTimeInf", "SpellFailed_Def",
        "Spell20_IdentXItems", "Spell20_NoItems", "BookMagic_Learned", "BookMagic_NoNeedToLearn", "Scroll_Learned",
        "Scroll_LowAbil", "Scroll_NoAbil", "Scroll_NoNeedToLearn", "Dress_ReqMasteryNotMet",
        "ItemStatus_NotIdentified", "OutOfArrows", "Lang_PotionXDrank", "PlayerItemDurabilityZero",
        "GroupDrink_Allowed", "GroupDrink_Disallowed", "PermTooltips_On", "PermTooltips_Off",
        // Harmful effects a hit or a spell brings.
        "GainNEff_Blind", "GainNEff_Curse", "GainNEff_Disea", "GainNEff_Fear", "GainNEff_Fuzzy", "GainNEff_Insan",
        "GainNEff_Para", "GainNEff_Pois", "GainNEff_Weak", "GainNEff_Disorient", "GainNEff_ImunPhys",
        "GainNEff_ImunFire", "GainNEff_ImunCold", "GainNEff_ImunLight", "GainNEff_ImunPois", "GainNEff_ImunMagic",
        "GainNEff_AttrStr", "GainNEff_AttrDex", "GainNEff_AttrCon", "GainNEff_AttrInt", "GainNEff_AttrSpd",
        "GainNEff_AttrStrPerm", "GainNEff_AttrDexPerm", "GainNEff_AttrConPerm", "GainNEff_AttrIntPerm",
        "GainNEff_AttrSpdPerm", "GainNEff_Mana", "GainNEff_Stamina", "GainNEff_SkillPnt", "GainNEff_DestroyItem",
        "GainNEff_Slow",
        // Experience, points, death and the party's orders (keys A, F, G and X).
        "GainedXExp", "BeingNextLevel", "PGroupChar_LevelUp", "AbilPointsAdded", "AttribPointsAdded",
        "Killed_EndOfGameInfo", "PCB_Charge", "PCB_HoldWeapons", "PCB_StayHere", "PCB_AttackThis", "PCB_Msg_One",
        "PCB_Msg_Many", "Lang_NPCJoinedYou", "LevelChange_CompErr",
        // The journal, scripts, saves, questions and the level map.
        "NoteWritten", "QuestWritten", "QuestUnWritten", "QuestCompleted", "ItemTaken", "ItemTakenAway",
        "ItemDestroyed", "SaveSuccessful", "SaveFailed", "SaveOverwrite", "DeleteSave", "StartGame_EndGameQ",
        "NewGame_Err_PointsLeft", "NewGame_Err_BooksLeft", "NewSaveId", "LevelMap_CantShow_Now",
        "LevelMap_CantShow_NonExistent", "QuickLoad_NoSave", "LoadFailed", "SaveName_Refused", "NetworkGame_Ended",
        // Tooltips, the item-info box and the estimates.
        "ButtonDesc_Buy", "ButtonDesc_Sell", "ButtonDesc_Identify", "ButtonDesc_Repair", "ButtonDesc_Steal",
        "ButtonDesc_ExitShop", "Abilities", "Inventory", "Tooltip_Journal", "SpellsAndSkills", "Tooltip_Stats",
        "Maps", "Tooltip_QWeap1", "Tooltip_QWeap2", "Tooltip_QWeap3", "Tooltip_DropItem", "Tooltip_DestroyItem",
        "Journal_Quests", "Journal_Notebook", "Journal_Provebook", "UIButton_Inventory", "UIButton_GameMenu",
        "UIButton_Exit", "NumHealth", "NumMana", "NumStamina", "Stats_Attack", "Damage", "Defence", "Level",
        "Price", "PriceForRepair", "PriceForIdent", "MoneyUnit", "Estim_Health", "Estim_Resist", "Estim_Align",
        "Estim_LevelError", "Alignment_Bad", "Alignment_Good", "Alignment_Neutral", "Lang_NegEffects",
        "Lang_NoNegEffects", "DisappearAfter", "ShowInfo_NotIdentified", "ItemInfo_Price", "ItemInfo_Price2",
        "ItemInfo_Durab", "ItemInfo_Durab2", "ItemInfo_Durab2_Ind", "ItemInfo_NumItems", "ItemInfo_Money",
        "ItemInfo_Money2", "ItemInfo_NumSpells", "ItemInfo_NumSpells2", "ItemInfo_Armour_Quality",
        "ItemInfo_Armour_Speed", "ItemInfo_Armour_Mastery", "ItemInfo_Weap_Damage", "ItemInfo_Weap_Accuracy",
        "ItemInfo_Weap_Speed", "ItemInfo_Weap_Mastery", "ItemInfo_Seal_Damage", "ItemInfo_Seal_Mana",
        "ItemInfo_Scroll_MagicType", "ItemInfo_Scroll_ReqAbilLevel", "Spell_CantCast", "SpellInfo_Skill",
        "SpellInfo_Mana", "SpellInfo_CastTime", "SpellInfo_RestTime", "SpellInfo_Prob", "SkillInfo_Level",
        "SkillInfo_Rank",
        // Item names.
        "UnknownSpell", "SealUnidentified", "Unidentified", "Book_Known", "Book_Unknown", "Scroll_MagReq",
        "Scroll_MagKnown", "Scroll_MagUnknown", "Scroll_Unknown", "Lang_pcs", "Lang_sps",
        // The ailments of a portrait's tooltip.
        "NegEff_Blind", "NegEff_Para", "NegEff_Insanity", "NegEff_Disease_Plague", "NegEff_Disease_Leprosy",
        "NegEff_Disease_Fever", "NegEff_Disease_Pox", "NegEff_Disease_Paralysis", "NegEff_Fear", "NegEff_Curse",
        "NegEff_Weak", "NegEff_Poison", "NegEff_Drunk", "NegEff_Fuzzy", "NegEff_CanNotAttack", "NegEff_M_Disorient",
        "NegEff_ChangeSpeed", "NegEff_CanNotMove", "NegEff_ConsideredAsEnemy", "NegEff_Bleeding",
        "NegEff_ImunPhys", "NegEff_ImunFire", "NegEff_ImunCold", "NegEff_ImunLight", "NegEff_ImunPois",
        "NegEff_AttrStr", "NegEff_AttrDex", "NegEff_AttrCon", "NegEff_AttrInt", "NegEff_AttrSpd",
        // The new-game pages.
        "ChooseYourCharacter", "PlayerType_Priest", "PlayerType_Paladin", "PlayerType_Rogue", "Attributes",
        "NewGame_DistPoints", "MagicalBooks", "Health", "Mana", "Stamina", "Portrait",
        // Menu titles and the statistics page's titles and ranks.
        "Difficulty", "Load", "Save", "Options", "Audio", "Video", "Controls", "Cinematics", "Credits",
        "Experience", "ResForce_0", "ResForce_1", "ResForce_2", "ResForce_3", "ResForce_4", "AttribPoints",
        "AbilPoints", "rank1_pri", "rank2_pri", "rank3_pri", "rank4_pri", "rank1_pal", "rank2_pal", "rank3_pal",
        "rank4_pal", "rank1_thi", "rank2_thi", "rank3_thi", "rank4_thi",
        // The volume rows of the audio options.
        "SoundVolume_Player", "SoundVolume_Music", "SoundVolume_Ambient", "SoundVolume_OtherChar",
        "SoundVolume_OtherAction", "SoundVolume_UI",
    };
    // The reference stays valid until the program's statics are destroyed, so a caller may keep it
    // or the pointers without copying. The vector is const, so one caller can't change what the
    // next one sees.
    return ids;
}

// Returns sound names, not file paths: each has the "UI" prefix and a backslash but no extension,
// so a caller that needs a file name has to add the rest. Letter case varies from entry to entry
// ("UI\DestroyItem", "UI\add_point") and is handed out as written, with nothing here folding it.
const std::vector<const char*>& GameInterfaceSounds()
{
    // The backslash is doubled because it starts an escape in C++; in memory there is one, so
    // "UI\\getitem" is 10 characters long. Writing it single would still compile for some names
    // and change them without an error: before "add_point" it would become a bell character and
    // before "new_level" a line break.
    static const std::vector<const char*> sounds = {
        "UI\\DestroyItem", "UI\\Dialog_Select", "UI\\DoneQuest", "UI\\SetQuest", "UI\\MultipanelChange",
        "UI\\MultipanelHide", "UI\\MultipanelShow", "UI\\PutWeap_Bow", "UI\\PutWeap_Iron", "UI\\PutWeap_Wood",
        "UI\\SpellBook_pagechange", "UI\\add_point", "UI\\diary_pagechange", "UI\\getitem", "UI\\getitem_gold",
        "UI\\new_level", "UI\\open_ItemInfobox", "UI\\pagechange", "UI\\put_icon", "UI\\qweapchange",
        "UI\\skill_alchymie", "UI\\skill_kovarstvi", "UI\\skill_obnova", "UI\\skill_uder", "UI\\skill_vhled",
        "UI\\skill_zlodejstvi", "UI\\PCB_Charge", "UI\\PCB_HoldWeapons", "UI\\PCB_StayHere", "UI\\PCB_AttackThis",
    };
    return sounds;
}

// Returns full game paths with backslashes and an extension, the form DemoSet::Pack takes. The
// spelling mixes "graphics" with "Graphics" and ".ani" with ".ANI". DemoSet::Packed ignores that
// difference, but an ordinary string comparison does not, so code that matches these paths against
// others has to fold the case first. The three groups follow the folders "skills", "spells" and
// "tmp".
const std::vector<const char*>& GameEffectPictures()
{
    // Front and back pictures are listed as separate full paths because no single rule turns one
    // into the other. Most pairs use "-back" and "-front", but "opojeni" uses underscores,
    // "ohnivy-dest" adds a different word after each, and the two "dovednosti-retrieve-mana" files
    // differ in the case of their extension. One "ohnivy-dest" picture, ending in "-mrak", has no
    // back partner at all. A trailing hyphen, as in "blesk-.ani", belongs to the name.
    static const std::vector<const char*> pictures = {
        // Skills.
        "graphics\\skills\\dovednosti-magical_strike.ANI", "graphics\\skills\\dovednosti-obrana.ANI",
        "graphics\\skills\\dovednosti-retrieve-mana-back.ANI", "graphics\\skills\\dovednosti-retrieve-mana-front.ani",
        "graphics\\skills\\dovednosti-vhled.ANI", "graphics\\skills\\magic-att-firexplo.ANI",
        "graphics\\skills\\magic-att-icexplo.ANI", "graphics\\skills\\magic-att-lightningexplo.ANI",
        "graphics\\skills\\magic-att-poisonexplo.ANI",
        // Spells.
        "graphics\\spells\\archandelova_cepel.ani", "graphics\\spells\\archandelova_sila.ani",
        "graphics\\spells\\astralni_utok.ani", "Graphics\\spells\\blesk-.ani", "graphics\\spells\\bozi_milost.ani",
        "Graphics\\spells\\dech_mrtvych-back.ani", "Graphics\\spells\\dech_mrtvych-front.ani",
        "Graphics\\spells\\des-back.ani", "Graphics\\spells\\des-front.ani", "graphics\\spells\\Hnev-nebes-02.ANI",
        "graphics\\spells\\Hnev-nebes.ANI", "graphics\\spells\\kamenna_kuze.ani", "graphics\\spells\\kobylky.ani",
        "graphics\\spells\\kouzlo-boure-back.ani", "graphics\\spells\\kouzlo-boure-front.ani",
        "graphics\\spells\\kouzlo-jedova-slina-back.ANI", "graphics\\spells\\kouzlo-jedova-slina-front.ANI",
        "graphics\\spells\\kouzlo-lecivy-dotek-back.ani", "graphics\\spells\\kouzlo-lecivy-dotek-front.ani",
        "graphics\\spells\\kouzlo-ocisteni-back.ani", "graphics\\spells\\kouzlo-ocisteni-front.ani",
        "graphics\\spells\\kouzlo-solny-sloup-back.ani", "graphics\\spells\\kouzlo-solny-sloup-front.ani",
        "graphics\\spells\\kouzlo-ukrizovani-back.ani", "graphics\\spells\\kouzlo-ukrizovani-front.ani",
        "graphics\\spells\\kouzlo-uzdrav-nemocneho-back.ani", "graphics\\spells\\kouzlo-uzdrav-nemocneho-front.ani",
        "graphics\\spells\\kouzlo-zmrazeni-back.ani", "graphics\\spells\\kouzlo-zmrazeni-front.ani",
        "graphics\\spells\\levitace.ANI", "graphics\\spells\\malatnost.ANI", "Graphics\\spells\\mocne-slovo-back.ani",
        "Graphics\\spells\\mocne-slovo-front.ani", "graphics\\spells\\mor-back.ani", "graphics\\spells\\mor-front.ani",
        "graphics\\spells\\obetovani.ani", "Graphics\\spells\\oblak_much-back.ani",
        "Graphics\\spells\\oblak_much-front.ani", "graphics\\spells\\obranny-kruh.ANI",
        "graphics\\spells\\ochrana_proti_blesku-back.ANI", "graphics\\spells\\ochrana_proti_blesku-front.ANI",
        "graphics\\spells\\ochrana_proti_chladu-back.ANI", "graphics\\spells\\ochrana_proti_chladu-front.ANI",
        "graphics\\spells\\ochrana_proti_jedu-back.ANI", "graphics\\spells\\ochrana_proti_jedu-front.ANI",
        "graphics\\spells\\ochrana_proti_ohni-back.ANI", "graphics\\spells\\ochrana_proti_ohni-front.ANI",
        "graphics\\spells\\ochrana_tela.ANI", "Graphics\\spells\\ohnivy-dest-back-podpostavou.ani",
        "Graphics\\spells\\ohnivy-dest-front-predpostavou.ani",
        "graphics\\spells\\ohnivy-dest-front-predpostavou-mrak.ani", "Graphics\\spells\\opojeni_back.ani",
        "Graphics\\spells\\opojeni_front.ani", "graphics\\spells\\oslepeni.ani", "Graphics\\spells\\otevri_rany.ANI",
        "Graphics\\spells\\pekelne-plameny.ani", "graphics\\spells\\pevna_vira.ANI", "Graphics\\spells\\posedlost.ANI",
        "graphics\\spells\\pozehnani.ANI", "Graphics\\spells\\prokleti.ANI", "graphics\\spells\\regenerace.ANI",
        "graphics\\spells\\rozklad.ANI", "Graphics\\spells\\roztristeni-verze-01.ANI", "Graphics\\spells\\sabat-.ani",
        "graphics\\spells\\Silenstvi-.ANI", "graphics\\spells\\spasa.ani", "graphics\\spells\\stigma.ani",
        "graphics\\spells\\stit_viry.ani", "graphics\\spells\\svatozar.ani", "graphics\\spells\\svetlo.ANI",
        "graphics\\spells\\tanec-back.ani", "graphics\\spells\\tanec-front.ani", "Graphics\\spells\\transsubstance.ani",
        "graphics\\spells\\trnova_koruna.ani", "Graphics\\spells\\ukamenovani-back.ANI",
        "Graphics\\spells\\ukamenovani-front.ANI", "Graphics\\spells\\vampyrismus.ANI",
        "Graphics\\spells\\vypovezeni-back.ani", "Graphics\\spells\\vypovezeni-front.ani",
        "graphics\\spells\\vytrvalost.ANI", "graphics\\spells\\zmateni_back.ANI", "graphics\\spells\\zmateni_front.ANI",
        "graphics\\spells\\zmrtvychvstani.ani", "Graphics\\spells\\znic_kouzla-back.ani",
        "Graphics\\spells\\znic_kouzla-front.ani", "graphics\\spells\\zostreni_smyslu.ANI",
        "Graphics\\spells\\zpopelneni-back.ani", "Graphics\\spells\\zpopelneni-front.ani",
        "graphics\\spells\\zrcadlo_bolesti.ANI", "graphics\\spells\\zreni.ani", "Graphics\\spells\\zurivost_back.ani",
        "Graphics\\spells\\zurivost_front.ani",
        // Lights.
        "graphics\\tmp\\svetlo.ani", "graphics\\tmp\\svetlo_vetsi.ani", "graphics\\tmp\\svetlo_nejvetsi.ani",
    };
    return pictures;
}

// Returns whole paths, folder and extension included, unlike GameCharacterTypes, whose entries are
// bare names. The two lists are independent: neither is built from the other, and an entry added
// to one has no effect on the other.
const std::vector<const char*>& GameCharacterFiles()
{
    // One entry is still given as a list, so callers loop over it just as over the longer ones and
    // a further file needs only a new literal here.
    static const std::vector<const char*> files = {"Animations\\skret_kopac.chr"};
    return files;
}

// Returns type names without folder, extension or prefix, so they can't be passed on as file
// paths. As with the other lists, an entry's position carries no number or id; callers should go
// by the text.
const std::vector<const char*>& GameCharacterTypes()
{
    // The two names differ in style, "PekelnyPes" with capitals and "beranek" without, and are
    // kept exactly so, since this function does not normalise them.
    static const std::vector<const char*> types = {"PekelnyPes", "beranek"};
    return types;
}

} // namespace demo
