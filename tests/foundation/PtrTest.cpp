/*
 * Checks Ptr, a smart pointer whose count lives in the object it points to. Objects start at a
 * count of 0, each Ptr that takes one adds 1, and the release that drops the last hold deletes it.
 * Destructors bump static counters, which is how the tests see a deletion without touching freed
 * memory.
 */
#include "foundation/Ptr.h"

#include <gtest/gtest.h>

namespace {

struct Counted : PtrReferenced
{
    static int deleted;
    int value = 0;
    virtual ~Counted() { ++deleted; }
};
int Counted::deleted = 0;

struct Derived : Counted
{
    static int derivedDeleted;
    ~Derived() override { ++derivedDeleted; }
};
int Derived::derivedDeleted = 0;

// A plain record: the count is its first member.
struct Record : Ptr<Record>::Referenced
{
    int payload[4] = {};
};

class PtrTest : public ::testing::Test
{
protected:
    // The counters are shared by the whole program, so each test has to start them from zero.
    void SetUp() override { Counted::deleted = Derived::derivedDeleted = 0; }
};

} // namespace

TEST_F(PtrTest, FreshObjectsAreUnowned)
{
    Counted c;
    EXPECT_EQ(c.refCount, 0);
    // Copying an object must not copy its count: the holders of the original do not hold the copy.
    Counted copy(c);
    EXPECT_EQ(copy.refCount, 0);

    Record* r = new Record;
    EXPECT_EQ(static_cast<void*>(r), static_cast<void*>(&r->refCount)); // count first
    Ptr<Record> p(r);
    EXPECT_EQ(r->refCount, 1);
}

TEST_F(PtrTest, LastCopyDeletes)
{
    Counted* object = new Counted;
    Ptr<Counted> a(object);
    Ptr<Counted> b(a);
    EXPECT_EQ(object->refCount, 2);

    a.Release();
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(object->refCount, 1);
    EXPECT_EQ(Counted::deleted, 0);

    b.Release();
    EXPECT_EQ(Counted::deleted, 1);
    EXPECT_EQ(b.Get(), nullptr);
    b.Release(); // holds nothing: nothing happens
    EXPECT_EQ(Counted::deleted, 1);
}

TEST_F(PtrTest, RawPointerTakenAndReleasedOnceIsDeleted)
{
    {
        Ptr<Counted> p(new Counted);
        EXPECT_EQ(p->refCount, 1);
    }
    EXPECT_EQ(Counted::deleted, 1);

    Ptr<Counted> none(nullptr);
    none.Release();
    Ptr<Counted> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(Counted::deleted, 1);
}

TEST_F(PtrTest, AssignmentTakesBeforeReleasing)
{
    Counted* object = new Counted;
    Ptr<Counted> p(object);
    Ptr<Counted>& alias = p;
    // The count is 1 here, so releasing the old pointer before taking the new one would delete the
    // object being assigned.
    p = alias;
    EXPECT_EQ(object->refCount, 1);
    p = object;
    EXPECT_EQ(object->refCount, 1);
    EXPECT_EQ(Counted::deleted, 0);

    Counted* second = new Counted;
    Ptr<Counted> q(second);
    p = q; // the first object loses its only holder
    EXPECT_EQ(Counted::deleted, 1);
    EXPECT_EQ(second->refCount, 2);

    p = nullptr;
    EXPECT_EQ(second->refCount, 1);
    // A move hands over the hold: the count stays 1 and q is left empty.
    Ptr<Counted> moved(std::move(q));
    EXPECT_EQ(second->refCount, 1);
    EXPECT_EQ(q.Get(), nullptr);
    moved->value = 7;
    EXPECT_EQ((*moved).value, 7);
}

TEST_F(PtrTest, BasePtrDeletesThroughVirtualDestructor)
{
    {
        Ptr<Derived> d(new Derived);
        Ptr<Counted> base(d);
        // Read before the release and checked after it; d is null by then and can no longer be
        // followed.
        const int count = d->refCount;
        d.Release();
        EXPECT_EQ(count, 2);
        EXPECT_EQ(Derived::derivedDeleted, 0) << "the base Ptr still holds it";
    }
    // One deletion raises both counters, as ~Derived runs first and then ~Counted.
    EXPECT_EQ(Derived::derivedDeleted, 1);
    EXPECT_EQ(Counted::deleted, 1);
}

TEST_F(PtrTest, ReleaseAtZeroCountDeletesAtOnce)
{
    // An object whose count was never raised (taken by no counting Ptr) is
    // deleted by the first release.
    Counted* object = new Counted;
    Ptr<Counted> p(object);
    // Forces the count to 0 while p still points at the object, so Release has nothing to count
    // down from.
    object->refCount = 0;
    p.Release();
    EXPECT_EQ(Counted::deleted, 1);
}
