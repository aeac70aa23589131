// Intrusive reference counting.
//
// Shared objects carry their count in the base PtrReferenced; a Ptr<T> adds 1
// when it takes an object and subtracts 1 when it lets go, and the Ptr that
// brings the count to 0 deletes the object through T. A fresh object has count
// 0 and belongs to nobody until the first Ptr takes it.
//
// Spelling: C++ cannot name a member of a class template without its
// arguments, so the base is the plain class PtrReferenced, and every
// Ptr<T>::Referenced names the same class:
//
//     class Slider : public Ui::Object, ... { };          // Object : public PtrReferenced
//     struct Entry : PtrReferenced { ... };               // count is the first member
//     Ptr<Slider> slider(new Slider);
//
// The base has no virtual operations; classes deleted through a Ptr of a base
// type must give that base a virtual destructor. Counts are plain integers:
// Ptr values sharing one object must be copied and released on one thread at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

class PtrReferenced
{
public:
    int32_t refCount;

    PtrReferenced() : refCount(0) {}
    // A copy of an object is a new object: it starts unowned, and assignment
    // leaves each object's own count alone.
    PtrReferenced(const PtrReferenced&) : refCount(0) {}
    PtrReferenced& operator=(const PtrReferenced&) { return *this; }
};

template <class T>
class Ptr
{
public:
    using Referenced = PtrReferenced;

    Ptr() : _pObject(nullptr) {}
    Ptr(std::nullptr_t) : _pObject(nullptr) {}
    Ptr(T* object) : _pObject(object) { AddRef(_pObject); }
    Ptr(const Ptr& other) : _pObject(other._pObject) { AddRef(_pObject); }
    Ptr(Ptr&& other) noexcept : _pObject(other._pObject) { other._pObject = nullptr; }
    // From a Ptr of a derived type (the base needs a virtual destructor when
    // this Ptr may be the last one).
    template <class U>
        requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>)
    Ptr(const Ptr<U>& other) : _pObject(other.Get())
    {
        AddRef(_pObject);
    }

    ~Ptr() { Release(); }

    Ptr& operator=(const Ptr& other) { return Assign(other._pObject); }
    Ptr& operator=(T* object) { return Assign(object); }
    Ptr& operator=(Ptr&& other) noexcept
    {
        if (this != &other)
        {
            T* incoming = other._pObject;
            other._pObject = nullptr;
            Release();
            _pObject = incoming;
        }
        return *this;
    }

    // Lets go of the object: a positive count is lowered by 1, and at 0 the
    // object is deleted. Afterwards this Ptr holds nothing.
    void Release()
    {
        T* object = _pObject;
        if (!object)
            return;
        _pObject = nullptr;
        PtrReferenced* counted = object;
        if (counted->refCount > 0)
            --counted->refCount;
        if (counted->refCount == 0)
            delete object;
    }

    T* Get() const { return _pObject; }
    T* operator->() const { return _pObject; }
    T& operator*() const { return *_pObject; }
    explicit operator bool() const { return _pObject != nullptr; }
    operator T*() const { return _pObject; }

private:
    static void AddRef(T* object)
    {
        if (object)
            ++static_cast<PtrReferenced*>(object)->refCount;
    }

    Ptr& Assign(T* object)
    {
        // Take the new object first, so re-assigning the held one keeps it alive.
        AddRef(object);
        T* old = _pObject;
        _pObject = object;
        if (old)
        {
            Ptr dropping;
            dropping._pObject = old;
            dropping.Release();
        }
        return *this;
    }

    T* _pObject;
};
