// COM-style reference-counted interfaces: the base of every device, buffer,
// filter and session object the platform layer hands out.
#pragma once

#include <atomic>

#include "platform/core/Types.h"

struct IUnknown {
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Reference counting shared by the platform's COM-style objects. The count is
// atomic since DirectSound, DirectShow and DirectPlay objects cross threads.
template <class Base>
class RefCounted : public Base {
public:
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override
    {
        ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }

protected:
    std::atomic<ULONG> _refs{1};
};

// A smart pointer holding one reference to a COM-style object.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T* p, bool addRef = false) : _p(p)
    {
        if (_p && addRef)
            _p->AddRef();
    }
    ComPtr(const ComPtr& o) : _p(o._p)
    {
        if (_p)
            _p->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : _p(o._p) { o._p = nullptr; }
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& o)
    {
        if (o._p)
            o._p->AddRef();
        Reset();
        _p = o._p;
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        if (this != &o) {
            Reset();
            _p = o._p;
            o._p = nullptr;
        }
        return *this;
    }
    void Reset()
    {
        if (_p) {
            T* p = _p;
            _p = nullptr;
            p->Release();
        }
    }
    T* Get() const { return _p; }
    T* operator->() const { return _p; }
    T& operator*() const { return *_p; }
    explicit operator bool() const { return _p != nullptr; }
    // Address for an out-parameter; releases what was held.
    T** operator&()
    {
        Reset();
        return &_p;
    }
    T* Detach()
    {
        T* p = _p;
        _p = nullptr;
        return p;
    }

private:
    T* _p = nullptr;
};
