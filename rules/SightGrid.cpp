/*
 * Scans a clipped rectangle of map cells and records, in 8 x 8 blocks, which of them lack the
 * see-through bit. Build clears the old grid, sizes the block array and walks row by row, four
 * cells at a time with SSE2 and singly for the remainder. Both paths feed one marking step, which
 * also notes object cells in a second array created on first need.
 */
#include "rules/SightGrid.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "world/map/Map.h"

void SightGrid::Build(const Map& map, int64_t col0, int64_t row0, int64_t col1, int64_t row1)
{
    // Comes before the early returns, so a refused build leaves an empty grid and not the previous
    // one.
    Reset();
    if (map.cells == nullptr)
        return;
    col0 = std::max<int64_t>(col0, 0);
    row0 = std::max<int64_t>(row0, 0);
    col1 = std::min<int64_t>(col1, int64_t(map.cols) - 1);
    row1 = std::min<int64_t>(row1, int64_t(map.rows) - 1);
    if (col0 > col1 || row0 > row1 || (col1 - col0 + 1) * (row1 - row0 + 1) > kMaxCells)
        return;
    _col0 = col0;
    _row0 = row0;
    _cols = col1 - col0 + 1;
    _rows = row1 - row0 + 1;
    // Rounds up to whole blocks: 17 columns give (17 + 7) >> 3 = 3.
    _blockCols = (_cols + 7) >> kBlockShift;
    _blocks.assign(size_t(_blockCols * ((_rows + 7) >> kBlockShift)), 0);
    for (int64_t r = 0; r < _rows; ++r) {
        const uint32_t* cells = map.cells[row0 + r] + col0;
        uint64_t* blocks = _blocks.data() + (r >> kBlockShift) * _blockCols;
        const int shift = int(r & 7) * 8;
        // Opaque cells, and among them those naming an object.
        auto mark = [&](int64_t c) {
            // Row 2, column 5 of a block is bit 16 + 5 = 21.
            const uint64_t bit = uint64_t(1) << (shift + int(c & 7));
            blocks[c >> kBlockShift] |= bit;
            if ((cells[c] & Map::kObjectMask) == 0)
                return;
            if (!_anyObject) {
                _objects.assign(_blocks.size(), 0);
                _anyObject = true;
            }
            _objects[size_t((r >> kBlockShift) * _blockCols + (c >> kBlockShift))] |= bit;
        };
        int64_t c = 0;
#if defined(__SSE2__)
        const __m128i seeThrough = _mm_set1_epi32(int32_t(Map::kSeeThrough));
        const __m128i zero = _mm_setzero_si128();
        for (; c + 4 <= _cols; c += 4) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + c));
            const int opaque = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(words, seeThrough), zero)));
            for (int set = opaque; set != 0; set &= set - 1)
                mark(c + __builtin_ctz(unsigned(set)));
        }
#endif
        for (; c < _cols; ++c)
            if ((cells[c] & Map::kSeeThrough) == 0)
                mark(c);
    }
}
