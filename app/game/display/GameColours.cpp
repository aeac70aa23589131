// The colours of item and being names, a being's negative effects, the
// numbers behind the HUD bars and the creature estimate.
#include <climits>
#include <cstdio>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Str/CheckedFormat.h"
#include "net/NetworkSession.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

// Doubles as the fallback: both name-colour methods return it when there is nothing to judge, and
// the estimate's text box is created with it.
constexpr uint32_t kDefaultColour = 0xFFE4C38Fu;
constexpr uint32_t kQuestColour = 0xFFDDDDDDu;
constexpr uint32_t kBrokenColour = 0xFFE41111u;
constexpr uint32_t kCursedColour = 0xFFF00000u;
constexpr uint32_t kYellowColour = 0xFFCCCC00u;
constexpr uint32_t kBlueColour = 0xFF80C0FFu;
constexpr uint32_t kGreenColour = 0xFF80F080u;
constexpr uint32_t kHostileColour = 0xFFE43333u;
constexpr uint32_t kCompanionColour = 0xFF55AADDu;
constexpr uint32_t kFriendColour = 0xFF11A311u;

constexpr int kEstimationSkill = 91;
constexpr int64_t kNeverEnds = INT64_MAX;

// The key suffix after "NegEff_" of an effect that is listed; null for the others.
const char* NegativeEffectKey(const GameEffectView& effect)
{
    // A null result makes WriteNegativeEffects skip the effect, so a new kind stays out of the
    // list until it gets a case here.
    switch (effect.kind) {
    case 2:
        return "Blind";
    case 3:
        return "Para";
    case 4:
        return "Insanity";
    case 5: {
        static const char* const kDiseases[] = {"Disease_Plague", "Disease_Leprosy", "Disease_Fever", "Disease_Pox",
                                                "Disease_Paralysis"};
        // Only the low byte picks the disease: parameter 0x0102 gives type 2, "Disease_Fever".
        // Types from 5 up have no name and are not listed.
        const int type = effect.parameter & 0xFF;
        return type < 5 ? kDiseases[type] : nullptr;
    }
    case 6:
        return "Fear";
    case 7:
        return "Curse";
    case 8:
        return "Weak";
    case 9:
        return "Poison";
    case 11:
        return "Drunk";
    case 12:
        return "Fuzzy";
    case 13:
        return "CanNotAttack";
    case 15:
        return "M_Disorient";
    case 16:
        // The value is a speed factor, so only slowing counts as negative: 0.5 is listed, 1.0 and
        // 1.5 are not.
        return effect.value < 1.0f ? "ChangeSpeed" : nullptr;
    case 21:
        return "CanNotMove";
    case 22:
        return "ConsideredAsEnemy";
    case 23:
        return "Bleeding";
    default:
        return nullptr;
    }
}

// Lowered attributes, in the order they are listed.
struct LoweredAttribute {
    // The number passed to GetAttributeLosses. The key beside it is complete, whereas
    // NegativeEffectKey returns only what follows "NegEff_".
    int attribute;
    const char* key;
};
constexpr LoweredAttribute kLoweredAttributes[] = {
    {8, "NegEff_ImunPhys"},  {9, "NegEff_ImunFire"},  {10, "NegEff_ImunCold"}, {11, "NegEff_ImunLight"},
    {12, "NegEff_ImunPois"}, {0, "NegEff_AttrStr"},   {1, "NegEff_AttrDex"},   {2, "NegEff_AttrCon"},
    {3, "NegEff_AttrInt"},   {4, "NegEff_AttrSpd"},
};

int Clamp32(int64_t value) { return int(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value); }

// A localized text used as a format; "Error" when the key has none.
std::u16string FormatLocalized(const char* npKey, std::initializer_list<FormatArg> args)
{
    // Asks for null rather than an empty text, so that a missing key can be told from a text that
    // is empty.
    const char16_t* format = Game::LocalText(npKey, false);
    if (!format)
        return u"Error";
    std::u16string out;
    CheckedFormatLogged(out, npKey, format, args);
    return out;
}

} // namespace

const char16_t* Game::LocalText(const char* npKey, bool orEmpty)
{
    // Without an application, a text table or a key the lookup counts as not found. The result is
    // null only when orEmpty is false; otherwise it can go straight into a format.
    LocalizedTexts* texts = theApplication ? theApplication->texts : nullptr;
    const char16_t* text = texts && npKey ? texts->Get(npKey) : nullptr;
    return text || !orEmpty ? text : u"";
}

const char16_t* Game::LocalTextOf(const char* npKeyFormat, int number)
{
    // The format must take exactly one int: "Imun_%d" with 3 looks up "Imun_3". A key longer than
    // 63 characters is cut.
    char key[64];
    std::snprintf(key, sizeof key, npKeyFormat, number);
    return LocalText(key);
}

// ---- colours --------------------------------------------------------------------------------------

uint32_t Game::GetItemNameColour(const ItemRecord* npItem, int attribute)
{
    ItemDatabase* items = theApplication ? theApplication->items : nullptr;
    // Type -1, a null item and a missing item database all end in a null type and so in the
    // default colour.
    const ItemType* type = npItem && npItem->type != -1 && items ? items->GetType(npItem->type) : nullptr;
    if (!type)
        return kDefaultColour;
    // The order of these tests is the priority: a quest item or key keeps its colour even when it
    // is broken.
    if (type->IsQuest() || type->itemClass == kItemKey)
        return kQuestColour;
    if (items->IsBroken(*npItem))
        return kBrokenColour;
    // Must come before the curse test: an unidentified item returns here, so its name colour does
    // not give a curse away.
    if (type->itemClass == kItemPotion || items->IsUnidentified(*npItem))
        return kDefaultColour;
    if (npItem->IsCursed())
        return kCursedColour;
    // Collected over the slots first and ranked afterwards, so slot order does not matter: ids 20
    // and 100 on one item give blue, and adding 170 gives yellow.
    bool yellow = false, blue = false, green = false;
    for (int i = 0; i < kItemAttributeSlots; ++i) {
        const uint8_t id = npItem->attributes[i].id;
        // The end mark closes the list, so slots behind it are not read. It must be tested before
        // the id ranges.
        if (id == kAttributeEnd)
            break;
        // 255 considers all slots; another value is a slot index and colours by that single
        // attribute.
        if (attribute != 255 && attribute != i)
            continue;
        yellow = yellow || (id >= 160 && id <= 209);
        blue = blue || (id >= 80 && id <= 148);
        // Ids between the ranges, such as 60..79 or 149..159, set no flag and leave the default
        // colour.
        green = green || id <= 59;
    }
    return yellow ? kYellowColour : blue ? kBlueColour : green ? kGreenColour : kDefaultColour;
}

uint32_t Game::GetBeingNameColour(int levelSlot, int being)
{
    const int character = GetLocalPlayerCharacterIndex();
    Level* level = GetLevel(levelSlot);
    // Relations are judged against the local player's character, so a being on a level other than
    // that player's gets the default colour.
    if (character < 0 || !level || levelSlot != GetLocalPlayerLevelIndex())
        return kDefaultColour;
    // Hostility outranks party membership: a hostile being that follows the player still gets the
    // hostile colour.
    if (services->IsHostile(levelSlot, being, character))
        return kHostileColour;
    if (world->GetPartyLeader(*level, being) == character)
        return kCompanionColour;
    return kFriendColour;
}

// ---- negative effects and bar numbers -------------------------------------------------------------

void Game::WriteNegativeEffects(std::u16string& out, int levelSlot, int being)
{
    out.clear();
    Level* level = GetLevel(levelSlot);
    // Kept apart from out because the heading is written only once it is known that something was
    // listed.
    std::u16string lines;
    int listed = 0;
    auto add = [&](const std::u16string& line) {
        // Puts the line break before each line but the first, so the list has no trailing break.
        if (listed++)
            lines += u"\n";
        lines += line;
    };
    if (level && being >= 0 && being < kBeingSlots && world->HasBeing(*level, being)) {
        const int64_t now = services->GetRulesTime();
        // Indexed by the 8-bit effect kind, so 256 entries cover every value.
        bool seen[256] = {};
        const int count = world->GetEffectCount(*level, being);
        for (int i = 0; i < count; ++i) {
            GameEffectView effect;
            if (!world->GetEffect(*level, being, i, &effect) || seen[effect.kind])
                continue;
            const char* suffix = NegativeEffectKey(effect);
            if (!suffix)
                continue;
            // Set only once a suffix was found: a speed effect of 1.0 or more does not hide a
            // later slowing one. Of several listed effects of one kind, the first supplies the
            // line and its time.
            seen[effect.kind] = true;
            const std::string key = std::string("NegEff_") + suffix;
            const char16_t* text = LocalText(key.c_str(), false);
            std::u16string line = text ? text : u"Error";
            if (effect.endTime != kNeverEnds) {
                const int64_t left = effect.endTime - now;
                // Rounds up to whole seconds: 1 ms left shows 1, 2001 ms shows 3. The first test
                // keeps the added 999 from overflowing, and Clamp32 fits the result into the int
                // the format takes.
                const int seconds = Clamp32(left > INT64_MAX - 999 ? INT64_MAX / 1000 : (left + 999) / 1000);
                line += u" " + FormatLocalized("DisappearAfter", {seconds});
            }
            add(line);
        }
        for (const LoweredAttribute& lowered : kLoweredAttributes) {
            const int value = world->GetAttributeLosses(*level, being, lowered.attribute);
            // The loss is passed with its minus sign, so a loss of 5 reaches the text as -5.
            if (value < 0)
                add(FormatLocalized(lowered.key, {value}));
        }
    }
    // Also reached for a missing level, an index outside the slots or an empty slot.
    if (!listed) {
        out = LocalText("Lang_NoNegEffects");
        return;
    }
    CheckedFormat(out, u"%s:\n", {LocalText("Lang_NegEffects")});
    out += lines;
}

void Game::WriteBarNumbers(std::u16string& out, int bar)
{
    out.clear();
    struct BarKey {
        const char* key;
        int current, maximum;
    };
    // Indexed by bar - 1, so bar 1 is mana, 2 stamina and 3 health. The numbers are GetAttribute
    // indices for the current value and its maximum.
    static const BarKey kBars[] = {{"NumMana", 7, 16}, {"NumStamina", 6, 15}, {"NumHealth", 5, 14}};
    Level* level = nullptr;
    int being = -1;
    // Any other bar, or no local being, leaves out empty.
    if (bar < 1 || bar > 3 || !GetLocalPlayerBeing(&level, &being))
        return;
    const BarKey& b = kBars[bar - 1];
    out = FormatLocalized(
        b.key, {world->GetAttribute(*level, being, b.current), world->GetAttribute(*level, being, b.maximum)});
}

// ---- the creature estimate ---------------------------------------------------------------------------

bool Game::ShowEstimate(int levelSlot, int estimator, int target)
{
    Level* level = GetLevel(levelSlot);
    if (!level || !world->HasBeing(*level, estimator) || !world->HasBeing(*level, target))
        return false;
    // 1, 2.
    if (world->GetSkillRank(*level, estimator, kEstimationSkill) < 1)
        return false;
    // The target's level may be at most three times the skill level: skill level 5 reaches level
    // 15, while 16 is refused with a message. The 64-bit product cannot overflow.
    if (3 * int64_t(world->GetSkillLevel(*level, estimator, kEstimationSkill)) <
        world->GetCharacterLevel(*level, target)) {
        services->MessageToPlayer(world->GetPlayer(*level, estimator), 1, "Estim_LevelError");
        return false;
    }
    // 3.
    UpdateTextBoxes(3);
    std::u16string text;
    WriteEstimate(levelSlot, estimator, target, text);
    const int added = AddTextBox(100, 100, 0, text.c_str(), GameTextBox::kEstimate, kDefaultColour, true, false, 1, 1);
    // Without a box nothing is recorded: the estimator's target stays as it was and no message is
    // sent.
    if (added < 0)
        return false;
    textBoxes.data[added].target = target;
    // 4.
    world->SetEstimateTarget(*level, estimator, target);
    NetworkSession* session = theApplication ? theApplication->network : nullptr;
    // Only a client in a running session reports the target; a server or a single game has just
    // the local change above.
    if (session && session->running && !session->server)
        services->SendEstimateTarget(target);
    return true;
}

void Game::WriteEstimate(int levelSlot, int estimator, int target, std::u16string& out)
{
    out.clear();
    Level* level = GetLevel(levelSlot);
    if (!level)
        return;
    // Ranks add up: 1 shows name and health, 2 adds combat values, 3 resistances, 4 alignment. The
    // rank is not checked for being at least 1 here; ShowEstimate does that before calling.
    const int rank = world->GetSkillRank(*level, estimator, kEstimationSkill);
    std::u16string part;

    // 1.
    std::u16string name = world->GetDisplayName(*level, target);
    if (name.empty())
        name = u"ERROR";
    CheckedFormat(out, u"%s\n\n%s: %d/%d",
                  {name.c_str(), LocalText("Estim_Health"), world->GetAttribute(*level, target, 5),
                   world->GetAttribute(*level, target, 14)});
    // 2.
    if (rank >= 2) {
        // Fetched once so that attack rating and both damage limits describe the same weapon.
        const ItemRecord* weapon = services->GetWeapon(levelSlot, target);
        CheckedFormat(part, u"\n%s: %d\n%s: %d\n%s: %d - %d",
                      {LocalText("Stats_Attack"), services->GetAttackRating(levelSlot, target, weapon),
                       LocalText("Defence"), services->GetArmourRating(levelSlot, target), LocalText("Damage"),
                       services->GetMinDamage(levelSlot, target, weapon),
                       services->GetMaxDamage(levelSlot, target, weapon)});
        out += part;
    }
    // 3.
    if (rank >= 3) {
        for (int i = 0; i < 5; ++i) {
            // Attributes 8..12 pair with the texts Imun_0..Imun_4: i = 2 shows attribute 10 under
            // "Imun_2".
            CheckedFormat(part, u"\n%s (%s): %d %%",
                          {LocalText("Estim_Resist"), LocalTextOf("Imun_%d", i),
                           world->GetAttribute(*level, target, 8 + i)});
            out += part;
        }
    }
    // 4.
    if (rank >= 4) {
        const int alignment = world->GetAlignment(*level, target);
        // Only the sign is revealed: -1 and -50 both read as bad, and just 0 is neutral.
        const char* key = alignment < 0 ? "Alignment_Bad" : alignment > 0 ? "Alignment_Good" : "Alignment_Neutral";
        CheckedFormat(part, u"\n%s: %s", {LocalText("Estim_Align"), LocalText(key)});
        out += part;
    }
    // 5.
    CheckedFormat(part, u"\n\nDifficulty: %d", {int(gameDifficulty)});
    // Appended at every rank, after a blank line.
    out += part;
}
