#include "foundation/Containers/DynArray.h"
#include "foundation/Containers/SimpleArray.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An element that counts how many of its kind are alive and holds a
// self-referencing standard-library string, so a bitwise move would leave a
// dangling pointer that ASan reports.
struct Tracked
{
    static int live;
    std::string text;

    Tracked() { ++live; }
    Tracked(const Tracked& o) : text(o.text) { ++live; }
    Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;

class DynArrayTest : public ::testing::Test
{
protected:
    void SetUp() override { Tracked::live = 0; }
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

template <class T>
void Append(DynArray<T>& a, const T& value)
{
    uint32_t i = a.count;
    ASSERT_TRUE(a.Grow(1));
    ++a.count;
    a.data[i] = value;
}

std::vector<std::string> Texts(const DynArray<std::string>& a)
{
    return std::vector<std::string>(a.begin(), a.end());
}

// Short texts live inside the string object, long ones on the heap.
std::string Text(int i)
{
    return (i % 2 ? "s" : "a long text that does not fit in place, number ") + std::to_string(i);
}

} // namespace

TEST_F(DynArrayTest, GrowRoundsCapacityToTheGranularity)
{
    struct Case
    {
        uint32_t granularity;
        std::vector<uint32_t> grows; // each Grow(n) followed by count += n
        uint32_t capacity;
    } cases[] = {
        {1, {1}, 1},     {1, {1, 1, 1}, 3},  {10, {1}, 10},      {10, {10}, 10},     {10, {10, 1}, 20},
        {10, {11}, 20},  {500, {1}, 500},    {0, {3}, 3},        {100000, {7}, 100000},
    };
    for (const Case& c : cases)
    {
        DynArray<uint8_t> a(c.granularity);
        uint32_t total = 0;
        for (uint32_t n : c.grows)
        {
            ASSERT_TRUE(a.Grow(n));
            a.count += n;
            total += n;
        }
        EXPECT_EQ(a.capacity, c.capacity) << "granularity " << c.granularity;
        EXPECT_EQ(a.constructed, total);
        for (uint32_t i = 0; i < total; ++i)
            EXPECT_EQ(a.data[i], 0); // value-initialised
    }
}

TEST_F(DynArrayTest, GrowZeroAndGrowWithoutCount)
{
    DynArray<int> a;
    EXPECT_TRUE(a.Grow(0));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0u);

    DynArray<Tracked> b(10);
    ASSERT_TRUE(b.Grow(1));
    EXPECT_EQ(b.capacity, 10u);
    EXPECT_EQ(b.constructed, 1u);
    EXPECT_EQ(b.count, 0u);
    EXPECT_EQ(Tracked::live, 1);
    ASSERT_TRUE(b.Grow(1)); // the spare is reused
    EXPECT_EQ(b.constructed, 1u);
    EXPECT_EQ(Tracked::live, 1);

    // count + n beyond 32 bits fails without touching the array.
    b.count = 1;
    EXPECT_FALSE(b.Grow(UINT32_MAX));
    EXPECT_EQ(b.capacity, 10u);
    EXPECT_EQ(b.constructed, 1u);
}

TEST_F(DynArrayTest, AppendRelocatesNonTrivialElements)
{
    DynArray<std::string> a;
    for (int i = 0; i < 40; ++i)
        Append(a, Text(i));
    ASSERT_EQ(a.count, 40u);
    EXPECT_GE(a.capacity, 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(a.data[i], Text(i));
}

TEST_F(DynArrayTest, AppendingOneByOneGrowsTheBlockGeometrically)
{
    // Each new block is at least half as large again as the last, so a long
    // run of appends moves the elements only a few dozen times, whatever the
    // granularity.
    for (uint32_t granularity : {1u, 10u, 500u})
    {
        DynArray<uint32_t> a(granularity);
        int blocks = 0;
        uint32_t capacity = 0;
        bool steps = true; // every new block: a multiple of the granularity, half as large again
        for (uint32_t i = 0; i < 100000; ++i)
        {
            Append(a, i);
            if (a.capacity != capacity)
            {
                steps = steps && a.capacity >= capacity + capacity / 2 && a.capacity % granularity == 0;
                capacity = a.capacity;
                ++blocks;
            }
        }
        EXPECT_TRUE(steps) << "granularity " << granularity;
        EXPECT_LE(blocks, 32) << "granularity " << granularity;
        EXPECT_EQ(a.constructed, a.count) << "room beyond the count stays raw storage";
        for (uint32_t i = 0; i < a.count; i += 997)
            ASSERT_EQ(a.data[i], i);
    }
}

TEST_F(DynArrayTest, RemoveRangeKeepsTheBlock)
{
    DynArray<Tracked> a;
    ASSERT_TRUE(a.Grow(5));
    a.count = 5;
    for (int i = 0; i < 5; ++i)
        a.data[i].text = Text(i);
    Tracked* block = a.data;

    EXPECT_TRUE(a.RemoveRange(3, 2));
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(a.constructed, 3u);
    EXPECT_EQ(a.capacity, 5u);
    EXPECT_EQ(Tracked::live, 3);

    ASSERT_TRUE(a.Grow(2)); // constructs two, no allocation
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.constructed, 5u);
    EXPECT_EQ(Tracked::live, 5);
    EXPECT_TRUE(a.data[3].text.empty());

    // From the middle: later elements move down in order.
    a.count = 5;
    a.data[3].text = Text(3);
    a.data[4].text = Text(4);
    EXPECT_TRUE(a.RemoveRange(1, 2));
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(a.data[0].text, Text(0));
    EXPECT_EQ(a.data[1].text, Text(3));
    EXPECT_EQ(a.data[2].text, Text(4));
}

TEST_F(DynArrayTest, RemoveRangeEdges)
{
    struct Case
    {
        uint32_t start, n;
        uint32_t count, constructed;
    } cases[] = {
        // array: count 4, constructed 6, capacity 10
        {2, 100, 2, 2}, // cut to constructed
        {5, 1, 4, 5},   // inside the spares: count stays
        {4, 2, 4, 4},   // exactly the spares
        {6, 1, 4, 6},   // at constructed: nothing
        {20, 1, 4, 6},  // beyond capacity: nothing
        {0, 0, 4, 6},   // n = 0: nothing
        {3, 2, 3, 4},   // from the last used into the spares
        {0, 6, 0, 0},
    };
    for (const Case& c : cases)
    {
        Tracked::live = 0;
        {
            DynArray<Tracked> a(10);
            ASSERT_TRUE(a.Grow(6));
            a.count = 4;
            EXPECT_TRUE(a.RemoveRange(c.start, c.n));
            EXPECT_EQ(a.count, c.count) << c.start << "+" << c.n;
            EXPECT_EQ(a.constructed, c.constructed) << c.start << "+" << c.n;
            EXPECT_EQ(a.capacity, 10u);
            EXPECT_EQ(Tracked::live, static_cast<int>(c.constructed));
        }
        EXPECT_EQ(Tracked::live, 0);
    }
}

TEST_F(DynArrayTest, InsertRange)
{
    DynArray<std::string> a(4);
    for (int i = 0; i < 5; ++i)
        Append(a, Text(i));

    // In the middle: order kept, default-constructed gap.
    ASSERT_TRUE(a.InsertRange(2, 3));
    EXPECT_EQ(a.count, 8u);
    EXPECT_EQ(Texts(a), (std::vector<std::string>{Text(0), Text(1), "", "", "", Text(2), Text(3), Text(4)}));
    a.data[2] = "x";
    ASSERT_TRUE(a.InsertRange(0, 1));
    EXPECT_EQ(a.data[0], "");
    EXPECT_EQ(a.data[3], "x");
    EXPECT_EQ(a.data[8], Text(4));

    // At or past count: only count rises.
    ASSERT_TRUE(a.InsertRange(a.count, 2));
    EXPECT_EQ(a.count, 11u);
    EXPECT_EQ(a.data[8], Text(4));
    EXPECT_EQ(a.data[10], "");
    ASSERT_TRUE(a.InsertRange(1000, 1));
    EXPECT_EQ(a.count, 12u);
    EXPECT_EQ(a.capacity % 4, 0u);

    EXPECT_TRUE(a.InsertRange(0, 0));
    EXPECT_EQ(a.count, 12u);

    // The gap is made of the constructed spares: nothing extra stays alive.
    DynArray<Tracked> t;
    ASSERT_TRUE(t.Grow(3));
    t.count = 3;
    ASSERT_TRUE(t.InsertRange(1, 2));
    EXPECT_EQ(t.constructed, 5u);
    EXPECT_EQ(Tracked::live, 5);
}

TEST_F(DynArrayTest, Swap)
{
    DynArray<std::string> empty;
    EXPECT_TRUE(empty.Swap(0, 0));
    EXPECT_TRUE(empty.Swap(7, 7));
    EXPECT_FALSE(empty.Swap(0, 1));

    DynArray<std::string> a;
    Append(a, Text(0));
    Append(a, Text(1));
    ASSERT_TRUE(a.Grow(1)); // one spare: constructed 3
    EXPECT_TRUE(a.Swap(0, 1));
    EXPECT_EQ(a.data[0], Text(1));
    EXPECT_EQ(a.data[1], Text(0));
    EXPECT_TRUE(a.Swap(1, 2)); // spares count as elements
    EXPECT_EQ(a.data[1], "");
    EXPECT_EQ(a.data[2], Text(0));
    EXPECT_FALSE(a.Swap(0, 3)); // index equal to constructed
    EXPECT_FALSE(a.Swap(3, 0));

    DynArray<int> n;
    Append(n, 1);
    Append(n, 2);
    EXPECT_TRUE(n.Swap(1, 0));
    EXPECT_EQ(n.data[0], 2);
    EXPECT_EQ(n.data[1], 1);
}

TEST_F(DynArrayTest, Assign)
{
    DynArray<std::string> source(8);
    for (int i = 0; i < 3; ++i)
        Append(source, Text(i));
    ASSERT_TRUE(source.Grow(2)); // spares are not copied

    DynArray<std::string> copy;
    Append(copy, std::string("old"));
    ASSERT_TRUE(copy.Assign(source));
    EXPECT_EQ(copy.count, 3u);
    EXPECT_EQ(copy.constructed, 3u);
    EXPECT_EQ(copy.capacity, 3u);
    EXPECT_EQ(Texts(copy), Texts(source));
    copy.data[0] = "changed";
    EXPECT_EQ(source.data[0], Text(0));

    const std::string* block = copy.data;
    ASSERT_TRUE(copy.Assign(copy));
    EXPECT_EQ(copy.data, block);
    EXPECT_EQ(copy.count, 3u);

    DynArray<std::string> none;
    ASSERT_TRUE(copy.Assign(none));
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_EQ(copy.count, 0u);
    EXPECT_EQ(copy.capacity, 0u);

    DynArray<std::string> constructedCopy(source);
    EXPECT_EQ(constructedCopy.granularity, 8u);
    EXPECT_EQ(Texts(constructedCopy), Texts(source));
}

TEST_F(DynArrayTest, CompactAndFree)
{
    DynArray<Tracked> a(10);
    ASSERT_TRUE(a.Grow(4));
    a.count = 3;
    for (int i = 0; i < 3; ++i)
        a.data[i].text = Text(i);
    ASSERT_TRUE(a.Compact());
    EXPECT_EQ(a.capacity, 3u);
    EXPECT_EQ(a.constructed, 3u);
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(Tracked::live, 3);
    EXPECT_EQ(a.data[2].text, Text(2));

    const Tracked* block = a.data;
    ASSERT_TRUE(a.Compact()); // capacity equals count: nothing
    EXPECT_EQ(a.data, block);

    a.count = 0;
    ASSERT_TRUE(a.Compact());
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.constructed, 0u);
    EXPECT_EQ(Tracked::live, 0);

    ASSERT_TRUE(a.Grow(2));
    a.count = 2;
    EXPECT_TRUE(a.Free());
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity + a.constructed + a.count, 0u);
    EXPECT_EQ(a.granularity, 10u);
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(DynArrayTest, NestedArraysRelocate)
{
    DynArray<DynArray<std::string>> outer;
    for (int i = 0; i < 6; ++i)
    {
        uint32_t k = outer.count;
        ASSERT_TRUE(outer.Grow(1));
        ++outer.count;
        for (int j = 0; j <= i; ++j)
            Append(outer.data[k], Text(j));
    }
    ASSERT_TRUE(outer.InsertRange(1, 1));
    ASSERT_TRUE(outer.Swap(0, 6));
    ASSERT_TRUE(outer.RemoveRange(2, 1));
    DynArray<DynArray<std::string>> copy(outer);
    ASSERT_EQ(copy.count, 6u);
    EXPECT_EQ(copy.data[0].count, 6u); // was last
    EXPECT_EQ(copy.data[1].count, 0u); // the inserted one
    EXPECT_EQ(copy.data[2].count, 3u);
    EXPECT_EQ(copy.data[5].count, 1u); // was first
    EXPECT_EQ(copy.data[0].data[5], Text(5));
}

// --- SimpleArray ------------------------------------------------------------------

namespace {

struct Owned
{
    static int deleted;
    virtual ~Owned() { ++deleted; }
};
int Owned::deleted = 0;

// A record whose first member is a block it owns.
struct BlockRecord
{
    char* block = new char[32];
    ~BlockRecord() { delete[] block; }
};

std::vector<int> Values(const SimpleArray<int>& a)
{
    return std::vector<int>(a.begin(), a.end());
}

} // namespace

TEST(SimpleArray, AppendAndRemoveAtExactSize)
{
    SimpleArray<int> a;
    EXPECT_EQ(a.data, nullptr);
    for (int i = 1; i <= 5; ++i)
        a.Append(i * 10);
    EXPECT_EQ(Values(a), (std::vector<int>{10, 20, 30, 40, 50}));

    struct Case
    {
        int index;
        std::vector<int> after;
    } cases[] = {
        {5, {10, 20, 30, 40, 50}},  // outside: nothing
        {-6, {10, 20, 30, 40, 50}}, // still outside after counting from the end
        {-1, {10, 20, 30, 40}},
        {0, {20, 30, 40}},
        {1, {20, 40}},
        {-2, {40}},
        {0, {}},
        {0, {}},
    };
    for (const Case& c : cases)
    {
        a.RemoveAt(c.index);
        EXPECT_EQ(Values(a), c.after) << "index " << c.index;
        EXPECT_EQ(a.count, static_cast<int32_t>(c.after.size()));
    }
    EXPECT_EQ(a.data, nullptr);
}

TEST(SimpleArray, SizeComputationSaturates)
{
    SimpleArray<int> a;
    a.count = INT32_MAX; // pretend: the next append cannot be represented
    EXPECT_THROW(a.Append(1), std::bad_alloc);
    EXPECT_EQ(a.data, nullptr);
    a.count = 0;
}

TEST(SimpleArray, OwningVariantsDeleteObjects)
{
    Owned::deleted = 0;
    SimpleArray<Owned*> a;
    a.Append(new Owned);
    a.Append(nullptr);
    a.Append(new Owned);
    a.Append(new Owned);

    a.DeleteAt(-1);
    EXPECT_EQ(Owned::deleted, 1);
    EXPECT_EQ(a.count, 3);
    a.DeleteAt(1); // the null slot: removed, nothing deleted
    EXPECT_EQ(Owned::deleted, 1);
    EXPECT_EQ(a.count, 2);
    a.DeleteAt(7);
    EXPECT_EQ(a.count, 2);

    a.Append(nullptr);
    a.DeleteAll(); // skips the null
    EXPECT_EQ(Owned::deleted, 3);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.data, nullptr);

    {
        OwningSimpleArray<Owned> owning;
        owning.Append(new Owned);
        owning.Append(nullptr);
        owning.Append(new Owned);
    }
    EXPECT_EQ(Owned::deleted, 5);

    // Records owning a block: the block goes with the record (ASan's leak
    // check sees one left behind).
    OwningSimpleArray<BlockRecord> records;
    records.Append(new BlockRecord);
    records.Append(new BlockRecord);
    records.DestroyOwned();
    EXPECT_EQ(records.count, 0);
    records.Append(new BlockRecord);
}
