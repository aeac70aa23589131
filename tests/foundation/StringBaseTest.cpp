/*
 * Checks a reference-counted string whose copies share one block until one of them is changed. The
 * tests compare block addresses and capacities as well as text, since these show when a block is
 * shared, reused or replaced. Many cases pass a string a pointer into its own text, so the old
 * block has to stay readable until the new value is built. Capacities come in steps when a string
 * is built from text, but are exact after appends, formatting and private copies.
 */
#include "foundation/Str/StringBase.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

// AssignFormat takes a va_list, so this wrapper lets tests pass plain arguments. The format and
// the arguments may point into s itself.
void AssignF(StringBase& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    s.AssignFormat(format, args);
    va_end(args);
}

// pos is an address in the current text of s, so it has to be taken after the last call that could
// have replaced the block.
void FormatAtF(StringBase& s, const char* pos, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    s.FormatAt(pos, format, args);
    va_end(args);
}

// Reduces a comparison result to -1, 0 or 1, so the table depends on the sign and not on the size
// of the difference.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

// The capacity is the smallest value of the form 16n + 4 that holds the text: 4 characters still
// fit in 4, while 5 need 20. Adding 12 therefore gives a multiple of 16, which is the last check
// in the loop.
TEST(StringBase, CapacityFromTextGrowsIn16ByteAllocationSteps)
{
    struct Case
    {
        int length;
        int capacity;
    } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 20}, {20, 20}, {21, 36}, {36, 36}, {37, 52}, {100, 100}, {101, 116}};
    for (const Case& c : cases)
    {
        std::string text(static_cast<size_t>(c.length), 'x');
        StringBase s(text.c_str());
        EXPECT_EQ(s.GetCapacity(), c.capacity) << "length " << c.length;
        EXPECT_EQ(s.GetLength(), c.length);
        EXPECT_STREQ(s.GetBegin(), text.c_str());
        EXPECT_EQ((s.GetCapacity() + 12) % 16, 0);
    }
}

TEST(StringBase, EmptyFormsReadTheSame)
{
    StringBase fromNull(nullptr);
    StringBase fromEmpty("");
    StringBase byDefault;

    EXPECT_EQ(fromNull.GetCapacity(), 0);  // no block
    EXPECT_EQ(fromEmpty.GetCapacity(), 4); // a block holding the empty text
    // The loop goes over pointers so that the three strings themselves are examined, not copies of
    // them.
    for (const StringBase* s : {&fromNull, &fromEmpty, &byDefault})
    {
        EXPECT_TRUE(s->IsEmpty());
        // This one is an ASSERT because the next line reads through the pointer.
        ASSERT_NE(s->GetBegin(), nullptr);
        EXPECT_EQ(s->GetBegin()[0], '\0');
        EXPECT_EQ(s->End(), s->GetBegin());
        EXPECT_EQ(s->Compare(""), 0);
        EXPECT_EQ(s->Compare(nullptr), 0);
        EXPECT_TRUE(*s == fromNull);
    }
    // Strings without a block all hand out the one shared empty text.
    EXPECT_EQ(fromNull.GetBegin(), byDefault.GetBegin());
}

TEST(StringBase, CompareOrdersByBytesCaseSensitive)
{
    // Bytes compare as unsigned values, so "\xe4" (228) comes after "z" (122) even where char is
    // signed. Null counts as the empty text, and a text sorts before a longer one that begins with
    // it.
    struct Case
    {
        const char* self;
        const char* other;
        int sign;
    } cases[] = {
        {"", "a", -1},   {nullptr, "a", -1}, {"a", nullptr, 1}, {"a", "", 1},      {"abc", "abd", -1},
        {"B", "a", -1},  {"abc", "abc", 0},  {"b", "a", 1},     {"ab", "abc", -1}, {"\xe4", "z", 1},
    };
    for (const Case& c : cases)
    {
        StringBase s(c.self);
        EXPECT_EQ(Sign(s.Compare(c.other)), c.sign) << (c.self ? c.self : "(null)") << " vs "
                                                    << (c.other ? c.other : "(null)");
    }
    EXPECT_TRUE(StringBase("abc") == "abc");
    EXPECT_TRUE(StringBase("abc") != StringBase("abd"));
}

TEST(StringBase, CopiesShareAndSetCharAtCopiesExactly)
{
    StringBase a("hello");
    StringBase b(a);
    EXPECT_EQ(a.GetBegin(), b.GetBegin()); // one block
    EXPECT_EQ(a.GetCapacity(), 20);

    // The address is taken from the shared block, but the write must land in b's new private one.
    // The position therefore has to carry over as an offset, here 1.
    b.SetCharAt(b.GetBegin() + 1, 'a');
    EXPECT_STREQ(a.GetBegin(), "hello");
    EXPECT_STREQ(b.GetBegin(), "hallo");
    EXPECT_NE(a.GetBegin(), b.GetBegin());
    EXPECT_EQ(b.GetCapacity(), 5); // exact copy of the current length
    EXPECT_EQ(a.GetCapacity(), 20);

    // A unique block is written in place; storing 0 cuts the string.
    const char* before = b.GetBegin();
    // b is now the sole holder, so the address stays the same. The zero at offset 2 leaves "ha"
    // and a length of 2.
    b.SetCharAt(b.GetBegin() + 2, '\0');
    EXPECT_EQ(b.GetBegin(), before);
    EXPECT_STREQ(b.GetBegin(), "ha");
    EXPECT_EQ(b.GetLength(), 2);
}

TEST(StringBase, SetCharAtRefusesPositionsOutsideTheText)
{
#ifdef NDEBUG
    // In builds with NDEBUG a bad position is ignored. This covers the terminator, the byte before
    // the text and a string with no text at all.
    StringBase s("abc");
    s.SetCharAt(s.GetBegin() + 3, 'x'); // the terminator
    s.SetCharAt(s.GetBegin() - 1, 'x');
    EXPECT_STREQ(s.GetBegin(), "abc");
    StringBase empty;
    empty.SetCharAt(empty.GetBegin(), 'x');
    EXPECT_TRUE(empty.IsEmpty());
#else
    // With assertions on, the same calls end the process. EXPECT_DEATH runs them in a child
    // process and matches the error output against a pattern, which is why the parentheses are
    // escaped.
    EXPECT_DEATH(
        {
            StringBase empty;
            empty.SetCharAt(empty.GetBegin(), 'x');
        },
        "!IsEmpty\\(\\)");
    EXPECT_DEATH(
        {
            StringBase s("abc");
            s.SetCharAt(s.GetBegin() + 3, 'x');
        },
        "outside the text");
#endif
}

TEST(StringBase, AppendOfOwnTextDoublesIt)
{
    StringBase s("abcdefgh"); // capacity 20: the append still builds a new block
    // The source is the very block being replaced, so it may be released only after its text is
    // copied. The new capacity is exactly 8 + 8 = 16, smaller than the 20 before.
    s.Append(s.GetBegin());
    EXPECT_STREQ(s.GetBegin(), "abcdefghabcdefgh");
    EXPECT_EQ(s.GetCapacity(), 16);

    // A tail of its own text, while a copy shares the block.
    StringBase t("0123456789");
    StringBase shared(t);
    // "789" is added to ten characters to make thirteen. The shared copy must still show the old
    // ten.
    t.Append(t.GetBegin() + 7);
    EXPECT_STREQ(t.GetBegin(), "0123456789789");
    EXPECT_STREQ(shared.GetBegin(), "0123456789");

    // Null and empty texts change nothing.
    const char* before = t.GetBegin();
    t.Append(nullptr);
    t.Append("");
    EXPECT_EQ(t.GetBegin(), before);

    StringBase none;
    // A string without a block gets one of exactly the appended length, not the stepped size the
    // constructor would choose.
    none.Append("xy");
    EXPECT_STREQ(none.GetBegin(), "xy");
    EXPECT_EQ(none.GetCapacity(), 2);
}

TEST(StringBase, AssignTextFromOwnHalf)
{
    StringBase s("hello world");
    // Source and destination overlap here, so the copy has to cope with that. Lengths 5 and 11
    // both round up to 20, so the capacity alone does not show whether the block was kept.
    s.AssignText(s.GetBegin() + 6);
    EXPECT_STREQ(s.GetBegin(), "world");
    EXPECT_EQ(s.GetCapacity(), 20);

    StringBase t("abcdef");
    StringBase other(t);
    // The block is shared, so t has to leave it untouched and read its new value from it before
    // letting go.
    t.AssignText(t.GetBegin() + 3);
    EXPECT_STREQ(t.GetBegin(), "def");
    EXPECT_STREQ(other.GetBegin(), "abcdef");

    // A null text drops the block altogether, hence capacity 0 and not the 4 that "" would give.
    t.AssignText(nullptr);
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.GetCapacity(), 0);
}

TEST(StringBase, GetBufferRules)
{
    StringBase empty;
    // Asking for nothing on a string without a block allocates nothing, so callers can get null
    // here.
    EXPECT_EQ(empty.GetBuffer(0, false), nullptr);
    EXPECT_EQ(empty.GetCapacity(), 0);

    StringBase s("abc");
    const char* text = s.GetBegin();
    EXPECT_EQ(s.GetBuffer(0, false), text); // unique: unchanged
    EXPECT_EQ(s.GetBuffer(4, true), text);  // fits the capacity of 4
    EXPECT_STREQ(s.GetBegin(), "abc");

    char* bigger = s.GetBuffer(30, true); // exact new capacity, text kept
    EXPECT_NE(bigger, text);
    EXPECT_EQ(s.GetCapacity(), 30);
    EXPECT_STREQ(bigger, "abc");

    // A shared block is never written through.
    StringBase copy(s);
    // Even a request for 0 on a shared block makes a private copy. It is sized to the current
    // length, 3, and not to the old capacity of 30, and the text survives although keep is false.
    char* own = s.GetBuffer(0, false);
    EXPECT_NE(own, copy.GetBegin());
    EXPECT_EQ(s.GetCapacity(), 3);
    own[0] = 'X';
    EXPECT_STREQ(copy.GetBegin(), "abc");
    EXPECT_STREQ(s.GetBegin(), "Xbc");

    StringBase fresh;
    char* buf = fresh.GetBuffer(8, false);
    ASSERT_NE(buf, nullptr);
    // A new block starts out terminated, so the string reads as empty until the caller fills it.
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(fresh.GetCapacity(), 8);
}

TEST(StringBase, AppendCharUsesSpareCapacity)
{
    StringBase empty;
    // The return value is the index at which the character was stored.
    EXPECT_EQ(empty.AppendChar('x'), 0);
    EXPECT_STREQ(empty.GetBegin(), "x");
    EXPECT_EQ(empty.GetCapacity(), 1);

    StringBase s("ab"); // capacity 4
    const char* block = s.GetBegin();
    EXPECT_EQ(s.AppendChar('c'), 2);
    EXPECT_EQ(s.GetBegin(), block);
    EXPECT_EQ(s.AppendChar('d'), 3);
    EXPECT_EQ(s.GetBegin(), block);
    // "abcd" has filled the capacity of 4, so the fifth character needs a new block, sized to
    // exactly 5.
    EXPECT_EQ(s.AppendChar('e'), 4);
    EXPECT_NE(s.GetBegin(), block);
    EXPECT_EQ(s.GetCapacity(), 5);
    EXPECT_STREQ(s.GetBegin(), "abcde");
}

TEST(StringBase, FormatIsExact)
{
    StringBase s = StringBase::Format("%s(%08x)", "abc", 255u);
    EXPECT_STREQ(s.GetBegin(), "abc(000000ff)");
    // 3 letters, 2 parentheses and 8 hex digits make 13, with no rounding up.
    EXPECT_EQ(s.GetCapacity(), 13);

    StringBase nothing = StringBase::Format("%s", "");
    EXPECT_TRUE(nothing.IsEmpty());

    std::string longText(5000, 'q');
    StringBase big = StringBase::Format("<%s>%d", longText.c_str(), -7);
    // 5000 letters, the two brackets and "-7" make 5004, so long results are not cut.
    EXPECT_EQ(big.GetLength(), 5004);
    EXPECT_EQ(std::string(big.GetBegin()), "<" + longText + ">-7");
}

TEST(StringBase, FormatAtKeepsThePrefix)
{
    StringBase s("prefix:old text here");
    StringBase shared(s);
    // "prefix:" is 7 characters, so formatting starts right after the colon. The address lies in a
    // block that is still shared, and the prefix must be carried into the new one.
    FormatAtF(s, s.GetBegin() + 7, "%d/%s", 42, "x");
    EXPECT_STREQ(s.GetBegin(), "prefix:42/x");
    EXPECT_STREQ(shared.GetBegin(), "prefix:old text here");

    // The whole value, shorter than before, while another copy shares the block.
    StringBase again(s);
    AssignF(s, "%c", 'z');
    EXPECT_STREQ(s.GetBegin(), "z");
    EXPECT_STREQ(again.GetBegin(), "prefix:42/x");

    // Past the end formats at the end.
    StringBase t("ab");
    // The address lies beyond the two characters of the text, so the position is pulled back to
    // the end and "5" is appended.
    FormatAtF(t, t.GetBegin() + 10, "%d", 5);
    EXPECT_STREQ(t.GetBegin(), "ab5");
}

TEST(StringBase, FormatReadsFormatAndArgumentsFromItsOwnText)
{
    // The block has plenty of spare capacity, so writing in place would
    // overwrite the argument while it is being read.
    StringBase s("abcdefghijklmnopqrstuvwxyz");
    s.GetBuffer(200, true);
    // The addresses are taken after GetBuffer, which had to replace the block to reach 200. Taken
    // earlier, they would point into the old one.
    AssignF(s, "<%s|%s>", s.GetBegin(), s.GetBegin() + 20);
    EXPECT_STREQ(s.GetBegin(), "<abcdefghijklmnopqrstuvwxyz|uvwxyz>");

    StringBase f("%d-%d");
    // Here the format is the string's own text, so it has to remain readable until the last
    // argument is written.
    AssignF(f, f.GetBegin(), 1, 2);
    EXPECT_STREQ(f.GetBegin(), "1-2");
}

TEST(StringBase, OperatorPlusLeavesTheLeftOperand)
{
    StringBase a("abc"); // sole holder of its block
    const char* block = a.GetBegin();
    // Because a holds its block alone, an in-place append would change a as well. The sum must be
    // built in a block of its own.
    StringBase b = a + "def";
    EXPECT_STREQ(a.GetBegin(), "abc");
    EXPECT_EQ(a.GetBegin(), block);
    EXPECT_STREQ(b.GetBegin(), "abcdef");
    EXPECT_EQ(b.GetCapacity(), 6);

    // A null right operand adds nothing, the same as an empty text.
    StringBase c = a + StringBase("!") + nullptr;
    EXPECT_STREQ(c.GetBegin(), "abc!");
    StringBase d = StringBase() + "x";
    EXPECT_STREQ(d.GetBegin(), "x");
}

TEST(StringBase, AssignmentAndRelease)
{
    StringBase a("value");
    const char* block = a.GetBegin();
    StringBase& alias = a;
    // Assigning a string to itself must not release the one reference that keeps the block alive.
    // The alias makes the self-assignment indirect.
    a = alias;
    EXPECT_STREQ(a.GetBegin(), "value");
    EXPECT_EQ(a.GetBegin(), block);

    StringBase b("other");
    b = a;
    EXPECT_EQ(b.GetBegin(), block);
    // Releasing a gives up one reference and empties a. The block lives on because b still counts
    // on it.
    a.Release();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_STREQ(b.GetBegin(), "value"); // still held by b

    StringBase moved(std::move(b));
    EXPECT_STREQ(moved.GetBegin(), "value");
    // The moved-from string reads as empty and may still be used.
    EXPECT_TRUE(b.IsEmpty());

    moved = "text";
    EXPECT_STREQ(moved.GetBegin(), "text");
}

TEST(StringBase, NewBufferLeavesTheStringAlone)
{
    StringBase s("abc");
    EXPECT_EQ(s.NewBuffer(0, true), nullptr);

    // The caller owns the returned block, whose reference count starts at 1, and the string keeps
    // its own.
    StringBase::Block* kept = s.NewBuffer(7, true);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->_refCount, 1);
    EXPECT_EQ(kept->_capacity, 7);
    EXPECT_STREQ(kept->Text(), "abc");
    // Index 7 is a valid byte in a block of capacity 7, because the capacity does not include the
    // terminator.
    EXPECT_EQ(kept->Text()[7], '\0');
    // The block is raw character storage, so it is freed as a char array and not as a Block.
    delete[] reinterpret_cast<char*>(kept);

    StringBase::Block* blank = s.NewBuffer(2, false);
    EXPECT_STREQ(blank->Text(), "");
    delete[] reinterpret_cast<char*>(blank);

    // A null text yields no block, which matches the capacity of 0 seen for a string built from
    // null.
    EXPECT_EQ(StringBase::CreateBuffer(nullptr), nullptr);
    EXPECT_STREQ(s.GetBegin(), "abc");
}
