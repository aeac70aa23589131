// The element part of an object kept in a resource cache: the registry
// element (owned name compared with StrCmpI, reference count starting at 1)
// and the cache link, a counter shared with the cache that holds the object
// (null outside a cache). The destructor lowers the counter and frees it when
// it reaches 0.
#pragma once

#include <cstdint>

#include "render/textures/Bitmap.h"

template <class ElemT>
class CachedRElem : public RElem<ElemT, HAStrCmpIObject>
{
public:
    explicit CachedRElem(const char* npName) : RElem<ElemT, HAStrCmpIObject>(npName) {}
    ~CachedRElem()
    {
        if (_npCacheLink && --*_npCacheLink <= 0)
            delete _npCacheLink;
        _npCacheLink = nullptr;
    }

    // Replaces the name by a copy of the text (null: none).
    void SetName(const char* npName)
    {
        char* copy = nullptr;
        if (npName) {
            size_t length = 0;
            while (npName[length])
                ++length;
            copy = new char[length + 1];
            for (size_t i = 0; i <= length; ++i)
                copy[i] = npName[i];
        }
        delete[] this->_npName;
        this->_npName = copy;
    }

    int32_t* _npCacheLink = nullptr;
};
