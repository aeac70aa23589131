/*
 * Wraps one media sample as the buffer that the media reader fills. The demultiplexer creates it
 * around a free sample of a pin, the reader writes through the buffer calls and may shorten the
 * length, and DetachSample then moves the sample out, after which the buffer calls fail.
 */
#include "media/DirectShowPlayer/EncapsulateSample.h"

EncapsulateSample::EncapsulateSample(IMediaSample* sample) : _sample(sample)
{
    // A null sample is accepted and leaves the object in the same state as after a detach.
    if (_sample) {
        _sample->AddRef();
        _sample->SetActualDataLength(_sample->GetSize());
    }
}

EncapsulateSample::~EncapsulateSample()
{
    if (_sample)
        _sample->Release();
}

HRESULT EncapsulateSample::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_INSSBuffer || iid == IID_IUnknown)
        return GetInterface(static_cast<INSSBuffer*>(this), object);
    if (iid == IID_IEncapsulatedAccess)
        return GetInterface(static_cast<IEncapsulatedAccess*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT EncapsulateSample::GetLength(DWORD* length)
{
    if (!_sample)
        return E_NOINTERFACE;
    if (!length)
        return E_POINTER;
    *length = static_cast<DWORD>(_sample->GetActualDataLength());
    return S_OK;
}

HRESULT EncapsulateSample::SetLength(DWORD length)
{
    if (!_sample)
        return E_NOINTERFACE;
    // SetActualDataLength takes a signed LONG, so a length of 0x80000000 or more would arrive
    // there as a negative number.
    if (length > 0x7FFFFFFFu)
        return E_INVALIDARG;
    return _sample->SetActualDataLength(static_cast<LONG>(length));
}

HRESULT EncapsulateSample::GetMaxLength(DWORD* length)
{
    if (!_sample)
        return E_NOINTERFACE;
    if (!length)
        return E_POINTER;
    *length = static_cast<DWORD>(_sample->GetSize());
    return S_OK;
}

HRESULT EncapsulateSample::GetBuffer(BYTE** buffer)
{
    if (!_sample)
        return E_NOINTERFACE;
    return _sample->GetPointer(buffer);
}

HRESULT EncapsulateSample::GetBufferAndLength(BYTE** buffer, DWORD* length)
{
    if (!_sample)
        return E_NOINTERFACE;
    if (!buffer || !length)
        return E_POINTER;
    *length = static_cast<DWORD>(_sample->GetActualDataLength());
    return _sample->GetPointer(buffer);
}

HRESULT EncapsulateSample::DetachSample(IMediaSample** sample)
{
    if (!sample)
        return E_POINTER;
    *sample = _sample;
    // The reference moves to the caller without an AddRef; clearing the pointer keeps the
    // destructor from releasing it a second time.
    _sample = nullptr;
    return S_OK;
}
