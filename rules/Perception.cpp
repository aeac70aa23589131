// The relation matrix of each level: distances, sight and hearing, stealth
// and the fades of the local player's view.
#include <algorithm>
#include <memory>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rules/PlayerSlot.h"
#include "rules/PerceptionOptions.h"
#include "rules/RulesEngine.h"
#include "rules/SightGrid.h"
#include "rules/ViewSector.h"
#include "rules/ai/Hostility.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

constexpr int64_t kPerceptionPeriod = 200;
constexpr uint32_t kFlagBits = 0xF0000000u;
constexpr uint32_t kPerceived = kRelationSeen | kRelationHeard;
constexpr int kAttrHealthId = 5;
constexpr int kAttrIntelligenceId = 3;
constexpr int kAttrStealthId = 45;
constexpr int kEffectBlind = 2;
constexpr int kEffectInvisible = 14;
constexpr int kSkillDiscreetness = 98;
constexpr int kNearSight = 100;
constexpr int64_t kFadeUnitUs = 3000; // one alpha unit per 3 ms

uint32_t Distance(int ax, int ay, int bx, int by)
{
    const double dx = double(bx) - ax;
    const double dy = double(by) - ay;
    const double d = std::sqrt(dx * dx + 4.0 * dy * dy);
    return d >= double(kRelationDistance) ? kRelationDistance : static_cast<uint32_t>(d);
}

bool OnMap(const Map* map, int x, int y)
{
    return map != nullptr && x >= 0 && y >= 0 && int64_t(x) < int64_t(map->cols) * map->cellWidth &&
           int64_t(y) < int64_t(map->rows) * map->cellHeight;
}

bool g_shortcuts = true;

// Centres this close to the origin give squared distances below 2^53, which
// a double holds exactly: the distances of such centres are computed two at a
// time with the same result as Distance().
constexpr int kExactCoordinate = 1 << 24;

// Centres this close give squared distances below 2^35 and distances below
// 2^18: the coordinates' differences are exact in floats, the squared
// distance comes within a relative 2^-23 of the true one and its float
// square root within a relative 2^-23 of the true root, so the root's whole
// part is the whole root wherever its fraction lies more than the root
// times 2^-21 away from a whole number, and else one step up or down,
// checked exactly in doubles, gives it. The whole root is what Distance()
// gives there.
constexpr int kSmallCoordinate = 1 << 15;

// Distances from one centre to `n` others into `out`, as Distance() gives
// them; the centres lie within kExactCoordinate of the origin (`small`:
// within kSmallCoordinate).
void DistancesFrom(int ax, int ay, const int* xs, const int* ys, int n, uint32_t* out, bool small)
{
    int k = 0;
#if defined(__SSE2__)
    if (small) {
        const __m128i x0 = _mm_set1_epi32(ax), y0 = _mm_set1_epi32(ay);
        const __m128 fourF = _mm_set1_ps(4.0f);
        const __m128d four = _mm_set1_pd(4.0), one = _mm_set1_pd(1.0);
        const __m128 relative = _mm_set1_ps(1.0f / float(1 << 21)), oneF = _mm_set1_ps(1.0f);
        for (; k + 4 <= n; k += 4) {
            const __m128i dx = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + k)), x0);
            const __m128i dy = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + k)), y0);
            const __m128 fx = _mm_cvtepi32_ps(dx), fy = _mm_cvtepi32_ps(dy);
            const __m128 squared = _mm_add_ps(_mm_mul_ps(fx, fx), _mm_mul_ps(fourF, _mm_mul_ps(fy, fy)));
            const __m128 root = _mm_sqrt_ps(squared);
            const __m128i estimate = _mm_cvttps_epi32(root);
            // Roots whose fraction lies well inside (0, 1) are whole already.
            const __m128 fraction = _mm_sub_ps(root, _mm_cvtepi32_ps(estimate));
            const __m128 margin = _mm_mul_ps(root, relative);
            if (_mm_movemask_ps(_mm_or_ps(_mm_cmple_ps(fraction, margin),
                                          _mm_cmpge_ps(fraction, _mm_sub_ps(oneF, margin)))) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), estimate);
                continue;
            }
            __m128i whole[2];
            for (int half = 0; half < 2; ++half) {
                const int shift = half * 8;
                auto lanes = [&](__m128i v) {
                    return _mm_cvtepi32_pd(shift ? _mm_srli_si128(v, 8) : v);
                };
                const __m128d x = lanes(dx), y = lanes(dy);
                const __m128d exact = _mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(four, _mm_mul_pd(y, y)));
                __m128d root = lanes(estimate);
                root = _mm_sub_pd(root, _mm_and_pd(_mm_cmpgt_pd(_mm_mul_pd(root, root), exact), one));
                const __m128d above = _mm_add_pd(root, one);
                root = _mm_add_pd(root, _mm_and_pd(_mm_cmple_pd(_mm_mul_pd(above, above), exact), one));
                whole[half] = _mm_cvttpd_epi32(root);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_unpacklo_epi64(whole[0], whole[1]));
        }
    }
    const __m128d x0 = _mm_set1_pd(double(ax));
    const __m128d y0 = _mm_set1_pd(double(ay));
    const __m128d four = _mm_set1_pd(4.0);
    const __m128d cap = _mm_set1_pd(double(kRelationDistance));
    for (; k + 2 <= n; k += 2) {
        const __m128d dx = _mm_sub_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(xs + k))), x0);
        const __m128d dy = _mm_sub_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys + k))), y0);
        const __m128d d = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(four, _mm_mul_pd(dy, dy))));
        // Below the cap the distance fits 28 bits: truncated as a signed word.
        const __m128i truncated = _mm_cvttpd_epi32(_mm_min_pd(d, cap));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), truncated);
    }
#else
    (void)small;
#endif
    for (; k < n; ++k)
        out[k] = Distance(ax, ay, xs[k], ys[k]);
}

// What one pass reads of a being as the observed one: read when first
// needed, and read again once the pass itself has changed the being (an
// effect or a skill ended). Nothing the pass does moves a being, changes its
// health or its graphics.
struct SeenBeing {
    bool frameRead = false, frameKnown = false;
    BeingFrame frame{};
    bool stealthRead = false;
    int stealth = 0; // attribute 45, raised to the invisibility's strength
    int effect = -1; // the first invisibility effect
    int8_t leftAlone = -1; // dead or incapacitated: -1 not read
    int8_t discreet = -1;  // skill 98 active: -1 not read
    int8_t rolls = -1;     // an effect applies by chance: -1 not read
    bool keyRead = false;
    HostilityKey key;
};

// The state of a pass over one level, and of the observer's row in it.
struct PassState {
    Level* level = nullptr;
    SeenBeing seen[Level::kBeingSlots];
    uint64_t present[4] = {}; // the level's beings, a bit per index
    int observer = -1;
    bool observerPlaced = false; // its centre is known and on the map
    int ax = 0, ay = 0;
    int blind = -1;
    int facing = INT_MIN;
    ViewSector sector; // of `facing` and `sectorWidth`
    int sectorWidth = INT_MIN;
    // The perception of each player's party (the same for all its members),
    // once read for one of them: -1 not read or not to be kept.
    int partyPerception[kPlayerCharacters];
    // Each placed being's row candidates, picked as soon as its row's
    // distances were all written (while the row is at hand), with the sight
    // range they were picked for.
    bool candidatesKnown[Level::kBeingSlots] = {};
    int32_t candidatesRange[Level::kBeingSlots] = {};
    uint64_t candidates[Level::kBeingSlots][4] = {};
    // The line between two beings' centres, tested for either of them
    // (a line walks the same cells both ways; nothing moves in a pass),
    // unless its walk asked a cell for its object: a bit per pair, in the
    // row of the lower index.
    uint64_t centreLineKnown[Level::kBeingSlots][4] = {};
    uint64_t centreLineClear[Level::kBeingSlots][4] = {};
    // Lines of sight: the level's map when the line test finds it there,
    // the box of the beings' centres, and the grid of its cells that may
    // stop a line once enough lines were walked in the pass to pay for it.
    const Map* sightMap = nullptr;
    bool centresKnown = false;
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int64_t gridBox[4] = {}; // first column and row, last column and row
    int64_t lineTests = 0, gridAfter = -1;
    const SightGrid* grid = nullptr;
    // Hostility from the beings' keys: the level is the one its slot finds.
    bool keysUsable = false;
    bool sharedWorld = false;
};

// Line ends lie at the centres and on the frames of beings: the grid
// reaches this far past the centres (a line leaving it is walked).
constexpr int64_t kGridMargin = 128;
// The grid is built once the pass has tested a line for every this many of
// its cells (building it costs about as much as walking that many lines).
constexpr int64_t kGridCellsPerLine = 512;
constexpr int64_t kFewestLinesForGrid = 16;

// A line of sight within a pass, as IsLineClear(level.slot, ..., false,
// false) answers it. `stop`: a wall that stopped another line of the same
// pair of beings, kept for the next ones. A line whose walk comes to that
// wall does not pass; where every cell of its box is a wall or see-through,
// asking its cells has no other effect, and the line is not walked.
bool SightLineInPass(RulesEngine& rules, PassState* pass, Level& level, int x1, int y1, int x2, int y2,
                     SightStop* stop = nullptr)
{
    if (pass == nullptr || pass->sightMap == nullptr) {
        if (stop != nullptr)
            stop->asked = true; // not known
        return rules.IsLineClear(level.slot, x1, y1, x2, y2, false, false);
    }
    const Map& map = *pass->sightMap;
    if (stop != nullptr && stop->found && pass->grid != nullptr && (x1 != x2 || y1 != y2) && x1 >= 0 && y1 >= 0 &&
        x2 >= 0 && y2 >= 0 && map.cellWidth != 0 && map.cellHeight != 0 &&
        pass->grid->BoxPlain(std::min(x1, x2) / map.cellWidth, std::min(y1, y2) / map.cellHeight,
                             std::max(x1, x2) / map.cellWidth, std::max(y1, y2) / map.cellHeight) &&
        SightLineVisits(map, x1, y1, x2, y2, stop->col, stop->row)) {
        stop->asked = false;
        return false;
    }
    if (++pass->lineTests == pass->gridAfter) {
        static thread_local SightGrid grid;
        grid.Build(map, pass->gridBox[0], pass->gridBox[1], pass->gridBox[2], pass->gridBox[3]);
        pass->grid = grid.Empty() ? nullptr : &grid;
    }
    return IsSightLineClear(map, x1, y1, x2, y2, pass->grid, stop);
}

// RulesEngine::IsHostile(level.slot, a, b) for two different beings of the
// level, from their keys read once for the pass.
bool HostileInPass(RulesEngine& rules, PassState* pass, Level& level, int a, int b)
{
    if (pass == nullptr || !pass->keysUsable)
        return rules.IsHostile(level.slot, a, b);
    for (int i : {a, b}) {
        SeenBeing& seen = pass->seen[i];
        if (!seen.keyRead) {
            seen.key = HostilityKeyOf(level, i);
            seen.keyRead = true;
        }
    }
    return IsHostileByKeys(pass->seen[a].key, pass->seen[b].key, pass->sharedWorld);
}

PassState* g_pass = nullptr;

PassState* PassOf(const Level& level) { return g_pass != nullptr && g_pass->level == &level ? g_pass : nullptr; }

void Forget(PassState* pass, int index)
{
    if (pass == nullptr)
        return;
    pass->seen[index] = SeenBeing{};
    std::fill(std::begin(pass->partyPerception), std::end(pass->partyPerception), -1);
}

// Whether the being's attributes may be read once for the pass: not when an
// effect of its applies by chance, as each reading rolls for it.
bool Steady(SeenBeing* seen, const Being& being)
{
    if (seen == nullptr)
        return false;
    if (seen->rolls < 0) {
        seen->rolls = 0;
        for (int e = 0; e < being.GetEffectCount(); ++e)
            if (being.GetEffect(e).chance < 100)
                seen->rolls = 1;
    }
    return seen->rolls == 0;
}

const BeingFrame* FrameOf(PassState& pass, RulesSession& session, Being& being)
{
    SeenBeing& seen = pass.seen[being.index];
    if (!seen.frameRead) {
        seen.frameRead = true;
        seen.frameKnown = session.GetBeingFrame(being, &seen.frame);
    }
    return seen.frameKnown ? &seen.frame : nullptr;
}

// The perception of the observer's party: read once a pass for each
// player's party whose members' attributes apply no chance.
int PartyPerception(PassState* pass, Level& level, Being& observer)
{
    const uint8_t leader = observer.partyLeader;
    if (pass == nullptr || leader >= kPlayerCharacters)
        return observer.GetPartyPerception();
    if (pass->partyPerception[leader] >= 0)
        return pass->partyPerception[leader];
    const int perception = observer.GetPartyPerception();
    bool steady = perception >= 0;
    for (int k = 0; steady && k < Level::kBeingSlots; ++k) {
        Being* member = level.GetBeing(k);
        if (member != nullptr && member->partyLeader == leader)
            steady = Steady(&pass->seen[k], *member);
    }
    if (steady)
        pass->partyPerception[leader] = perception;
    return perception;
}

#if defined(__SSE2__)
// Four words' distances replaced, their flags kept.
inline void Merge(uint32_t* words, __m128i distances)
{
    const __m128i flags = _mm_set1_epi32(int32_t(kFlagBits));
    __m128i* at = reinterpret_cast<__m128i*>(words);
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), flags), distances));
}
#endif

// The row's candidates: the beings whose words the full test may change
// (present, and forced, seen, heard or within `range`), a bit per index.
void RowCandidates(const uint32_t* row, int64_t range, const uint64_t* present, uint64_t* out)
{
    const int32_t limit = static_cast<int32_t>(std::clamp<int64_t>(range, -1, kRelationDistance));
    int i = 0;
    for (int w = 0; w < 4; ++w)
        out[w] = 0;
#if defined(__SSE2__)
    const __m128i flags = _mm_set1_epi32(int32_t(kFlagBits & ~0x10000000u));
    const __m128i distance = _mm_set1_epi32(int32_t(kRelationDistance));
    const __m128i zero = _mm_setzero_si128();
    const __m128i bound = _mm_set1_epi32(limit);
    // Lanes of four words: all ones where the word is left alone.
    auto skipped = [&](int at) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
        const __m128i unflagged = _mm_cmpeq_epi32(_mm_and_si128(words, flags), zero);
        const __m128i far = _mm_cmpgt_epi32(_mm_and_si128(words, distance), bound);
        return _mm_and_si128(unflagged, far);
    };
    // Sixteen words at a time (never across two mask words), their lanes
    // narrowed to a byte each.
    for (; i + 16 <= Level::kBeingSlots; i += 16) {
        const __m128i low = _mm_packs_epi32(skipped(i), skipped(i + 4));
        const __m128i high = _mm_packs_epi32(skipped(i + 8), skipped(i + 12));
        const int skip = _mm_movemask_epi8(_mm_packs_epi16(low, high));
        out[i >> 6] |= uint64_t(~skip & 0xFFFF) << (i & 63);
    }
    for (; i + 4 <= Level::kBeingSlots; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i unflagged = _mm_cmpeq_epi32(_mm_and_si128(words, flags), zero);
        const __m128i far = _mm_cmpgt_epi32(_mm_and_si128(words, distance), bound);
        const int skip = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(unflagged, far)));
        out[i >> 6] |= uint64_t(~skip & 15) << (i & 63);
    }
#endif
    for (; i < Level::kBeingSlots; ++i) {
        const uint32_t word = row[i];
        if ((word & (kPerceived | kRelationForced)) != 0 || int64_t(word & kRelationDistance) <= limit)
            out[i >> 6] |= uint64_t(1) << (i & 63);
    }
    for (int w = 0; w < 4; ++w)
        out[w] &= present[w];
}

// Every distance of the level, as MeasureDistances gives them for every
// observer in turn: each centre read once, distances computed for a whole
// row at a time. MeasureDistances writes a pair's two words when the lower
// index measures, the same distance into both. The observers are taken four
// at a time: their rows past themselves are computed and written in order,
// and the later rows receive the four distances side by side, four rows at
// a time turned from the four computed rows.
void MeasureAllDistances(RulesEngine& rules, Level& level, PassState& pass)
{
    int count = 0;
    int index[Level::kBeingSlots], xs[Level::kBeingSlots], ys[Level::kBeingSlots];
    bool measures[Level::kBeingSlots]; // by place in the list: the being measures its distances
    bool exact = true, small = true;
    for (int k = 0; k < Level::kBeingSlots; ++k) {
        Being* being = level.GetBeing(k);
        int x = 0, y = 0;
        if (being == nullptr || !rules.GetBeingCentre(*being, &x, &y))
            continue;
        index[count] = k;
        xs[count] = x;
        ys[count] = y;
        exact = exact && std::abs(int64_t(x)) < kExactCoordinate && std::abs(int64_t(y)) < kExactCoordinate;
        small = small && std::abs(int64_t(x)) < kSmallCoordinate && std::abs(int64_t(y)) < kSmallCoordinate;
        ++count;
    }
    for (int p = 0; p < count; ++p) {
        pass.minX = p == 0 ? xs[p] : std::min<int64_t>(pass.minX, xs[p]);
        pass.maxX = p == 0 ? xs[p] : std::max<int64_t>(pass.maxX, xs[p]);
        pass.minY = p == 0 ? ys[p] : std::min<int64_t>(pass.minY, ys[p]);
        pass.maxY = p == 0 ? ys[p] : std::max<int64_t>(pass.maxY, ys[p]);
    }
    pass.centresKnown = count > 0;
    // Which observers measure, asked in the order of the beings as the
    // plain pass asks (a chance effect rolls at each reading).
    int next = 0;
    for (int j = 0; j < Level::kBeingSlots; ++j) {
        Being* observer = level.GetBeing(j);
        if (observer == nullptr)
            continue;
        const bool placed = next < count && index[next] == j;
        const bool alive = observer->GetAttribute(kAttrHealthId) != 0;
        const bool skipped = (alive && rules.IsIncapacitated(*observer)) || (!alive && j >= kPlayerCharacters);
        if (!skipped)
            level.relations[j][j] = 0;
        if (placed)
            measures[next++] = !skipped;
    }
    // Runs of four neighbouring slots, by place in the list.
    bool quad[Level::kBeingSlots] = {};
    for (int m = 0; m + 4 <= count; ++m)
        quad[m] = index[m + 3] - index[m] == 3;
    constexpr int kGroup = 4;
    // The group's distances to the places from the group's first on.
    static thread_local uint32_t d[kGroup][Level::kBeingSlots + 4];
    for (int first = 0; first < count; first += kGroup) {
        const int members = std::min(kGroup, count - first);
        const int n = count - first;
        bool allMeasure = members == kGroup;
        for (int g = 0; g < members; ++g) {
            const int p = first + g;
            allMeasure = allMeasure && measures[p];
            if (!measures[p])
                continue;
            uint32_t* distances = d[g];
            if (exact) {
                DistancesFrom(xs[p], ys[p], xs + first, ys + first, n, distances, small);
            } else {
                for (int m = 0; m < n; ++m)
                    distances[m] = Distance(xs[p], ys[p], xs[first + m], ys[first + m]);
            }
            // The observer's row past itself.
            uint32_t* row = level.relations[index[p]];
            int m = p + 1;
#if defined(__SSE2__)
            for (; m + 4 <= count; ++m) {
                if (!quad[m]) {
                    row[index[m]] = (row[index[m]] & kFlagBits) | distances[m - first];
                    continue;
                }
                Merge(row + index[m], _mm_loadu_si128(reinterpret_cast<const __m128i*>(distances + m - first)));
                m += 3;
            }
#endif
            for (; m < count; ++m)
                row[index[m]] = (row[index[m]] & kFlagBits) | distances[m - first];
        }
        // The group's distances into the later rows: within the group one
        // by one, past it four rows at a time, each receiving the group's
        // four words side by side where the group's slots are neighbours.
        int m = first + 1;
        for (; m < count && m < first + members; ++m)
            for (int g = 0; g < m - first; ++g)
                if (measures[first + g]) {
                    uint32_t& word = level.relations[index[m]][index[first + g]];
                    word = (word & kFlagBits) | d[g][m - first];
                }
#if defined(__SSE2__)
        if (allMeasure && quad[first]) {
            for (; m + 4 <= count; m += 4) {
                auto column = [&](int g) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(d[g] + m - first));
                };
                // Turned: lane g of row r is the distance of observer g to place m + r.
                const __m128i c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
                const __m128i low01 = _mm_unpacklo_epi32(c0, c1), high01 = _mm_unpackhi_epi32(c0, c1);
                const __m128i low23 = _mm_unpacklo_epi32(c2, c3), high23 = _mm_unpackhi_epi32(c2, c3);
                const int at = index[first];
                Merge(level.relations[index[m]] + at, _mm_unpacklo_epi64(low01, low23));
                Merge(level.relations[index[m + 1]] + at, _mm_unpackhi_epi64(low01, low23));
                Merge(level.relations[index[m + 2]] + at, _mm_unpacklo_epi64(high01, high23));
                Merge(level.relations[index[m + 3]] + at, _mm_unpackhi_epi64(high01, high23));
            }
        }
#endif
        for (; m < count; ++m) {
            uint32_t* row = level.relations[index[m]];
            for (int g = 0; g < members; ++g)
                if (measures[first + g]) {
                    uint32_t& word = row[index[first + g]];
                    word = (word & kFlagBits) | d[g][m - first];
                }
        }
        // The group's rows are whole now.
        for (int g = 0; g < members; ++g) {
            const int k = index[first + g];
            const int32_t range = level.GetBeing(k)->attribs.VisRange;
            RowCandidates(level.relations[k], range, pass.present, pass.candidates[k]);
            pass.candidatesRange[k] = range;
            pass.candidatesKnown[k] = true;
        }
    }
}

} // namespace

void UsePerceptionShortcuts(bool use) { g_shortcuts = use; }

uint32_t RulesEngine::PerceiveBeing(Level& level, int a, int b)
{
    Being* observer = level.GetBeing(a);
    Being* observed = level.GetBeing(b);
    if (observer == nullptr || observed == nullptr)
        return 0;
    const uint32_t word = level.relations[a][b];
    if (word & kRelationForced)
        return word & kPerceived;

    // Within a pass the observer's row and the observed being's values come
    // from the pass's state, read once.
    PassState* pass = PassOf(level);
    PassState* row = pass != nullptr && pass->observer == a ? pass : nullptr;
    int ax = 0, ay = 0;
    if (row != nullptr) {
        if (!row->observerPlaced)
            return 0;
        ax = row->ax;
        ay = row->ay;
    } else if (!GetBeingCentre(*observer, &ax, &ay) || !OnMap(level.map, ax, ay)) {
        return 0;
    }
    const uint32_t distance = word & kRelationDistance;
    int64_t range = observer->attribs.VisRange;
    if (word & kRelationSeen)
        range *= 2;
    if (range < int64_t(distance))
        return 0;
    if (row != nullptr) {
        if (row->blind < 0)
            row->blind = observer->HasEffectKind(kEffectBlind) ? 1 : 0;
        if (row->blind != 0)
            return 0;
    } else if (observer->HasEffectKind(kEffectBlind)) {
        return 0;
    }

    // Hostility only matters to the field of view, asked of non-player
    // observers beyond the near distance.
    const bool hostile = distance > kNearSight && !observer->IsPlayerControlled() && HostileInPass(*this, pass, level, a, b);
    bool invisible = false;
    if ((observer->attribs.abils & 1) == 0) {
        int stealth = 0, effect = -1;
        SeenBeing* seen = pass != nullptr ? &pass->seen[b] : nullptr;
        if (!Steady(seen, *observed))
            seen = nullptr;
        if (seen != nullptr && seen->stealthRead) {
            stealth = seen->stealth;
            effect = seen->effect;
        } else {
            stealth = observed->GetAttribute(kAttrStealthId);
            effect = observed->FindEffectKind(kEffectInvisible);
            if (effect >= 0)
                stealth = std::max(stealth, observed->GetEffect(effect).parameter);
            if (seen != nullptr) {
                seen->stealthRead = true;
                seen->stealth = stealth;
                seen->effect = effect;
            }
        }
        int perception;
        if (_rowLevel == &level && _rowObserver == a && _rowPerception >= 0) {
            perception = _rowPerception;
        } else {
            perception = PartyPerception(pass, level, *observer);
            if (_rowLevel == &level && _rowObserver == a)
                _rowPerception = perception;
        }
        if (perception < stealth && (word & kRelationSeen) == 0)
            return 0;
        if (effect >= 0) {
            invisible = true;
            if (observer->partyLeader >= kNoPartyLeader || observer->partyLeader != observed->partyLeader) {
                observed->RemoveEffect(effect);
                Forget(pass, b);
            }
        }
    }

    BeingFrame frame;
    if (pass != nullptr) {
        const BeingFrame* known = FrameOf(*pass, *_session, *observed);
        if (known == nullptr)
            return 0;
        frame = *known;
    } else if (!_session->GetBeingFrame(*observed, &frame)) {
        return 0;
    }
    const int bx = frame.x + (frame.left + frame.right) / 2;
    const int by = frame.y + (frame.top + frame.bottom) / 2;

    SightStop stop;
    auto lineClear = [&](int x, int y) {
        if (row == nullptr || x != bx || y != by)
            return SightLineInPass(*this, pass, level, ax, ay, x, y, &stop);
        const int low = std::min(a, b), high = std::max(a, b);
        const uint64_t bit = uint64_t(1) << (high & 63);
        uint64_t& known = row->centreLineKnown[low][high >> 6];
        uint64_t& clear = row->centreLineClear[low][high >> 6];
        if ((known & bit) == 0) {
            const bool passes = SightLineInPass(*this, pass, level, ax, ay, bx, by, &stop);
            // A line that asked a cell for its object is asked again, as
            // the full test asks it from either end.
            if (stop.asked)
                return passes;
            known |= bit;
            if (passes)
                clear |= bit;
        }
        return (clear & bit) != 0;
    };
    uint32_t result = 0;
    if (!invisible && observed->behaviour.footstep &&
        int64_t(distance) < int64_t(observer->attribs.HearRange) * observed->behaviour.noise / 500 &&
        lineClear(bx, by))
        result |= kRelationHeard;

    const int points[5][2] = {{frame.x + frame.left, frame.y + frame.top},
                              {frame.x + frame.left, frame.y + frame.bottom},
                              {frame.x + frame.right, frame.y + frame.top},
                              {frame.x + frame.right, frame.y + frame.bottom},
                              {bx, by}};
    const bool needsView = hostile; // beyond the near distance, of a non-player observer
    int facing = 0;
    if (needsView) {
        if (row != nullptr) {
            if (row->facing == INT_MIN)
                row->facing = GetFacingAngle(*observer);
            facing = row->facing;
        } else {
            facing = GetFacingAngle(*observer);
        }
    }
    const int halfWidth = observer->attribs.VisAngle;
    if (row != nullptr && needsView && row->sectorWidth != halfWidth) {
        row->sector = ViewSector(facing, halfWidth);
        row->sectorWidth = halfWidth;
    }
    for (const auto& p : points) {
        if (!OnMap(level.map, p[0], p[1]))
            continue;
        if (needsView && !(row != nullptr ? row->sector.Contains(p[0] - ax, p[1] - ay)
                                          : IsInSector(facing, GetAngle(p[0] - ax, p[1] - ay), halfWidth)))
            continue;
        if (lineClear(p[0], p[1]))
            return result | kRelationSeen;
    }
    return result;
}

void RulesEngine::MeasureDistances(Level& level, int j, bool client)
{
    Being* observer = level.GetBeing(j);
    const bool alive = observer->GetAttribute(kAttrHealthId) != 0;
    if ((alive && IsIncapacitated(*observer)) || (!alive && j >= kPlayerCharacters))
        return;
    level.relations[j][j] = 0;
    int jx = 0, jy = 0;
    if (!GetBeingCentre(*observer, &jx, &jy))
        return;
    for (int k = client ? 0 : j + 1; k < Level::kBeingSlots; ++k) {
        Being* other = level.GetBeing(k);
        int kx = 0, ky = 0;
        if (k == j || other == nullptr || !GetBeingCentre(*other, &kx, &ky))
            continue;
        const uint32_t d = Distance(jx, jy, kx, ky);
        level.relations[j][k] = (level.relations[j][k] & kFlagBits) | d;
        level.relations[k][j] = (level.relations[k][j] & kFlagBits) | d;
    }
}

void RulesEngine::PerceiveRow(Level& level, int j)
{
    Being* observer = level.GetBeing(j);
    const int localSlot = _session->GetLocalPlayerSlot();
    // The party's perception is read once for the row.
    _rowLevel = &level;
    _rowObserver = j;
    _rowPerception = -1;
    PassState* pass = PassOf(level);
    if (pass != nullptr) {
        pass->observer = j;
        pass->blind = -1;
        pass->facing = INT_MIN;
        pass->sectorWidth = INT_MIN;
        pass->observerPlaced = GetBeingCentre(*observer, &pass->ax, &pass->ay) && OnMap(level.map, pass->ax, pass->ay);
    }
    const int target = observer->behaviour.targetBeing;
    auto perceive = [&](int i) {
        Being* seen = level.GetBeing(i);
        uint32_t& word = level.relations[j][i];
        if (i == j) {
            word = (word & kFlagBits) | kRelationSeen;
            return;
        }
        if (j >= kPlayerCharacters) {
            SeenBeing* cached = pass != nullptr ? &pass->seen[i] : nullptr;
            if (cached == nullptr || cached->leftAlone < 0) {
                const bool leftAlone = seen->GetAttribute(kAttrHealthId) == 0 || IsIncapacitated(*seen);
                if (cached != nullptr)
                    cached->leftAlone = leftAlone ? 1 : 0;
                if (leftAlone)
                    return;
            } else if (cached->leftAlone != 0) {
                return;
            }
        }
        const uint32_t bits = PerceiveBeing(level, j, i);
        word = (word & 0x1FFFFFFFu) | bits;
        if ((word & kPerceived) == 0) {
            if (i == observer->behaviour.targetBeing) {
                int x = 0, y = 0;
                bool known = false;
                if (pass != nullptr) {
                    if (const BeingFrame* f = FrameOf(*pass, *_session, *seen)) {
                        x = f->x + (f->left + f->right) / 2;
                        y = f->y + (f->top + f->bottom) / 2;
                        known = true;
                    }
                } else {
                    known = GetBeingCentre(*seen, &x, &y);
                }
                if (known)
                    observer->behaviour.lastKnownTarget = {x, y};
            }
            return;
        }
        bool discreet;
        SeenBeing* cached = pass != nullptr && Steady(&pass->seen[i], *seen) ? &pass->seen[i] : nullptr;
        if (cached != nullptr && cached->discreet >= 0) {
            discreet = cached->discreet != 0;
        } else {
            discreet = seen->IsSkillActive(kSkillDiscreetness);
            if (cached != nullptr)
                cached->discreet = discreet ? 1 : 0;
        }
        if (discreet && HostileInPass(*this, pass, level, j, i)) {
            const uint32_t strength =
                static_cast<uint32_t>(seen->attribs.skills[kSkillDiscreetness - kFirstSkillId].strength);
            if (strength < static_cast<uint32_t>(observer->GetAttribute(kAttrIntelligenceId))) {
                seen->DeactivateSkill(kSkillDiscreetness);
                Forget(pass, i);
                if (localSlot >= 0 && seen->playerSlot == localSlot)
                    MessageToPlayer(localSlot, 1, "Discreet_Discovered");
            } else {
                word &= ~kPerceived;
            }
        }
    };
    if (pass != nullptr) {
        // Out of the plain sight range, neither forced nor seen nor heard,
        // and not the observer's target: the test perceives nothing, which
        // leaves the word as it is and changes nothing else. The row's words
        // hold the distances just measured, so they pick the candidates.
        uint64_t candidates[4];
        if (pass->candidatesKnown[j] && pass->candidatesRange[j] == observer->attribs.VisRange)
            std::copy(std::begin(pass->candidates[j]), std::end(pass->candidates[j]), candidates);
        else
            RowCandidates(level.relations[j], observer->attribs.VisRange, pass->present, candidates);
        for (int i : {j, target})
            if (i >= 0 && i < Level::kBeingSlots)
                candidates[i >> 6] |= pass->present[i >> 6] & (uint64_t(1) << (i & 63));
        for (int w = 0; w < 4; ++w)
            for (uint64_t bits = candidates[w]; bits != 0; bits &= bits - 1)
                perceive(w * 64 + __builtin_ctzll(bits));
    } else {
        for (int i = 0; i < Level::kBeingSlots; ++i)
            if (level.GetBeing(i) != nullptr)
                perceive(i);
    }
    _rowLevel = nullptr;
    _rowObserver = -1;
    if (pass != nullptr)
        pass->observer = -1;
    const uint8_t leader = observer->partyLeader;
    if (j >= kPlayerCharacters && leader < kPlayerCharacters) {
        for (int x = 0; x < Level::kBeingSlots; ++x)
            level.relations[j][x] |= level.relations[leader][x] & kPerceived;
    }
}

void RulesEngine::UpdatePerception(bool force)
{
    if (_session == nullptr)
        return; // no game linked
    if (force || clock >= perceptionTimer + kPerceptionPeriod) {
        perceptionTimer = clock;
        const bool local = IsLocalSimulation();
        int clientLevel = -1;
        int clientBeing = -1;
        const int localSlot = _session->GetLocalPlayerSlot();
        const bool observers =
            local || (localSlot >= 0 && _session->GetPlayerBeing(localSlot, &clientLevel, &clientBeing));
        for (int l = 0; observers && l < kRulesLevelSlots; ++l) {
            Level* level = _session->GetLevel(l);
            if (level == nullptr)
                continue;
            if (!local && l != clientLevel)
                continue;
            const int first = local ? 0 : clientBeing;
            const int last = local ? Level::kBeingSlots - 1 : clientBeing;
            std::unique_ptr<PassState> pass;
            if (g_shortcuts && local && g_pass == nullptr) {
                pass = std::make_unique<PassState>();
                for (int k = 0; k < Level::kBeingSlots; ++k)
                    if (level->GetBeing(k) != nullptr)
                        pass->present[k >> 6] |= uint64_t(1) << (k & 63);
                MeasureAllDistances(*this, *level, *pass);
                pass->level = level;
                pass->keysUsable = FindLevel(level->slot) == level;
                pass->sharedWorld = _session->GetWorldMode() == 2;
                if (level->map != nullptr && FindLevel(level->slot) == level) {
                    const Map& map = *level->map;
                    pass->sightMap = &map;
                    if (pass->centresKnown && map.cellWidth != 0 && map.cellHeight != 0) {
                        int64_t* box = pass->gridBox;
                        box[0] = std::max<int64_t>(pass->minX - kGridMargin, 0) / map.cellWidth;
                        box[1] = std::max<int64_t>(pass->minY - kGridMargin, 0) / map.cellHeight;
                        box[2] = std::clamp<int64_t>((pass->maxX + kGridMargin) / map.cellWidth, -1, int64_t(map.cols) - 1);
                        box[3] = std::clamp<int64_t>((pass->maxY + kGridMargin) / map.cellHeight, -1, int64_t(map.rows) - 1);
                        const int64_t cells = std::max<int64_t>(box[2] - box[0] + 1, 0) * std::max<int64_t>(box[3] - box[1] + 1, 0);
                        if (cells > 0 && cells <= SightGrid::kMaxCells)
                            pass->gridAfter = std::max(kFewestLinesForGrid, cells / kGridCellsPerLine);
                    }
                }
                std::fill(std::begin(pass->partyPerception), std::end(pass->partyPerception), -1);
                g_pass = pass.get();
            } else {
                for (int j = first; j <= last; ++j)
                    if (level->GetBeing(j) != nullptr)
                        MeasureDistances(*level, j, !local);
            }
            for (int j = first; j <= last; ++j) {
                Being* observer = level->GetBeing(j);
                if (observer == nullptr || observer->GetAttribute(kAttrHealthId) == 0 || IsIncapacitated(*observer))
                    continue;
                PerceiveRow(*level, j);
            }
            if (pass != nullptr)
                g_pass = nullptr;
        }
    }
    FadeBeings();
}

bool RulesEngine::Perceives(int levelSlot, int observer, int target) const
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || observer < 0 || observer >= Level::kBeingSlots || target < 0 ||
        target >= Level::kBeingSlots)
        return false;
    return (level->relations[observer][target] & kPerceived) != 0;
}

void RulesEngine::FadeBeings()
{
    int levelSlot = -1;
    int index = -1;
    const int localSlot = _session->GetLocalPlayerSlot();
    if (localSlot < 0 || !_session->GetPlayerBeing(localSlot, &levelSlot, &index))
        return;
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->GetBeing(index) == nullptr)
        return;
    const int64_t now = _session->GetGameTime();
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* being = level->GetBeing(i);
        if (being == nullptr)
            continue;
        int target;
        if (i == index || being->partyLeader == index)
            target = being->HasEffectKind(kEffectInvisible) || being->IsSkillActive(kSkillDiscreetness) ? 128 : 255;
        else
            target = (level->relations[index][i] & kRelationSeen) ? 255 : 0;
        const int alpha = _session->GetBeingAlpha(*being);
        int64_t& start = being->behaviour.fadeStart;
        if (alpha == target) {
            start = 0;
        } else if (start != 0) {
            const int64_t step = (now - start) / kFadeUnitUs;
            if (step != 0) {
                const int64_t moved = alpha < target ? std::min<int64_t>(alpha + step, target)
                                                     : std::max<int64_t>(alpha - step, target);
                _session->SetBeingAlpha(*being, static_cast<int>(moved));
                start = now;
            }
        } else {
            start = now;
        }
    }
}
