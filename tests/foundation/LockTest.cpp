/*
 * Checks CriticalSection with its scope guard, then LockedRingBuffer, a bounded queue that relies
 * on such a section. Since a section can be entered again by the thread that holds it, exclusion
 * is only visible from a second thread, which the tests start where they need one. A test hook
 * makes the next section fail to initialise, to show that both types then refuse work.
 */
#include "foundation/CriticalSection.h"
#include "foundation/LockedRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Whether another thread could enter the section right now.
bool FreeForOthers(CriticalSection& section)
{
    // A plain bool is enough, as it is read only after join. The attempt waits for the section, so
    // if another thread kept holding it this would hang rather than return false.
    bool entered = false;
    std::thread other([&] {
        CriticalSectionLock lock(section);
        entered = lock.IsLocked();
    });
    other.join();
    return entered;
}

TEST(CriticalSectionTest, GuardEntersForItsScopeAndReleasesOnce)
{
    CriticalSection section;
    ASSERT_TRUE(section.IsInitialised());
    {
        CriticalSectionLock outer(section);
        EXPECT_TRUE(outer.IsLocked());
        {
            CriticalSectionLock inner(section); // recursive on one thread
            EXPECT_TRUE(inner.IsLocked());
            inner.Release();
            inner.Release(); // leaves once only
            EXPECT_FALSE(inner.IsLocked());
        }
        // The outer guard still holds the section.
        std::atomic<bool> otherGotIn{false};
        std::thread other([&] {
            CriticalSectionLock attempt(section);
            otherGotIn = true;
        });
        // Gives the other thread time to reach the section and block there. The flag is atomic
        // because it is read while that thread is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherGotIn);
        // Must come before join: the other thread waits for this section, and joining it first
        // would deadlock.
        outer.Release();
        other.join();
        EXPECT_TRUE(otherGotIn);
    }
    EXPECT_TRUE(FreeForOthers(section));
}

TEST(CriticalSectionTest, ASectionThatFailedToInitialiseRefusesToBeEntered)
{
    // Affects the next section to be constructed, so it has to directly precede that construction.
    FailNextCriticalSectionInitForTesting();
    CriticalSection broken;
    EXPECT_FALSE(broken.IsInitialised());
    EXPECT_FALSE(broken.Enter());
    CriticalSectionLock lock(broken);
    EXPECT_FALSE(lock.IsLocked());
    lock.Release(); // leaves nothing
    // The destructor does not delete the section it never set up (checked by ASan/UBSan).
}

struct InputEvent {
    uint32_t code;
    int32_t x;
    int32_t y;
};

TEST(LockedRingBufferTest, FullQueueRefusesAndAPopMakesRoom)
{
    LockedRingBuffer<40, InputEvent> buffer;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(buffer.Push(InputEvent{static_cast<uint32_t>(i), i, -i})) << i;
    // All 40 slots are usable; none is kept free to tell full from empty.
    EXPECT_FALSE(buffer.Push(InputEvent{99, 0, 0}));
    InputEvent out{};
    ASSERT_TRUE(buffer.Pop(out));
    EXPECT_EQ(out.code, 0u);
    EXPECT_TRUE(buffer.Push(InputEvent{40, 40, -40}));
    // Everything comes out in order, the refused record never appears.
    for (int i = 1; i <= 40; ++i) {
        ASSERT_TRUE(buffer.Pop(out));
        EXPECT_EQ(out.code, static_cast<uint32_t>(i));
        EXPECT_EQ(out.y, -i);
    }
    InputEvent untouched{7, 8, 9};
    EXPECT_FALSE(buffer.Pop(untouched));
    EXPECT_EQ(untouched.code, 7u);
    EXPECT_EQ(untouched.x, 8);
    EXPECT_EQ(untouched.y, 9);
}

TEST(LockedRingBufferTest, OrderIsKeptAcrossTheEndOfTheArray)
{
    LockedRingBuffer<40, InputEvent> buffer;
    uint32_t next = 0, expected = 0;
    InputEvent out{};
    // Counted modulo 40, the rounds start at slots 0, 30, 10, 10 and 11, so the second, third and
    // fifth run across the end, and the third also fills the queue.
    for (int round : {30, 20, 40, 1, 39}) {
        for (int i = 0; i < round; ++i)
            ASSERT_TRUE(buffer.Push(InputEvent{next++, 0, 0}));
        for (int i = 0; i < round; ++i) {
            ASSERT_TRUE(buffer.Pop(out));
            ASSERT_EQ(out.code, expected++);
        }
        EXPECT_FALSE(buffer.Pop(out));
    }
}

TEST(LockedRingBufferTest, ARingWithoutItsSectionRefusesEverything)
{
    FailNextCriticalSectionInitForTesting();
    LockedRingBuffer<4, int> buffer;
    EXPECT_FALSE(buffer.Push(1));
    int out = 5;
    EXPECT_FALSE(buffer.Pop(out));
    EXPECT_EQ(out, 5);
}

TEST(LockedRingBufferTest, ProducersAndAConsumerOnSeparateThreadsLoseNothing)
{
    // check repeats the other two fields in one number, so a record mixed from two writes gives
    // itself away.
    struct Record {
        uint32_t producer;
        uint32_t sequence;
        uint64_t check;
    };
    LockedRingBuffer<16, Record> buffer;
    constexpr uint32_t kPerProducer = 5000;
    constexpr uint32_t kProducers = 2;
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p)
        producers.emplace_back([&buffer, p] {
            for (uint32_t i = 0; i < kPerProducer; ++i) {
                Record record{p, i, (uint64_t(p) << 32) | i};
                while (!buffer.Push(record))
                    std::this_thread::yield();
            }
        });
    // The next sequence number due from each producer. Order is promised per producer only; how
    // the two interleave is left open.
    uint32_t nextOf[kProducers] = {};
    uint32_t received = 0;
    bool inOrder = true, intact = true;
    // Ends only after 10000 records, so a lost one shows as a hang, not as a failed check. Once it
    // ends, every Push has succeeded and the joins cannot block.
    while (received < kPerProducer * kProducers) {
        Record record{};
        if (!buffer.Pop(record)) {
            std::this_thread::yield();
            continue;
        }
        intact = intact && record.producer < kProducers &&
                 record.check == ((uint64_t(record.producer) << 32) | record.sequence);
        // Keeps a damaged producer number from indexing past nextOf.
        if (record.producer < kProducers) {
            inOrder = inOrder && record.sequence == nextOf[record.producer];
            nextOf[record.producer] = record.sequence + 1;
        }
        ++received;
    }
    for (auto& producer : producers)
        producer.join();
    EXPECT_TRUE(intact);
    EXPECT_TRUE(inOrder);
    Record extra{};
    EXPECT_FALSE(buffer.Pop(extra));
}

} // namespace
