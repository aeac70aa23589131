// Lets the Windows Media reader write a stream sample straight into a media
// sample of an output pin: an INSSBuffer over an IMediaSample, from which the
// demultiplexer takes the sample back with DetachSample.
#pragma once

#include "platform/dshow/BaseClasses.h"
#include "platform/wmreader/WMReader.h"

constexpr GUID IID_IEncapsulatedAccess = {0xD6839DF3, 0x34B3, 0x42A7, {0x92, 0x88, 0xD9, 0x4E, 0xEE, 0x37, 0x88, 0x22}};

struct IEncapsulatedAccess : IUnknown {
    // Hands over the wrapped sample with its reference; the buffer holds none afterwards.
    virtual HRESULT DetachSample(IMediaSample** sample) = 0;
};

class EncapsulateSample : public CUnknown, public INSSBuffer, public IEncapsulatedAccess
{
public:
    // Takes a reference to the sample and makes its whole buffer the data length.
    explicit EncapsulateSample(IMediaSample* sample);
    ~EncapsulateSample() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Each answers E_NOINTERFACE once the sample is detached.
    HRESULT GetLength(DWORD* length) override;
    HRESULT SetLength(DWORD length) override;
    HRESULT GetMaxLength(DWORD* length) override;
    HRESULT GetBuffer(BYTE** buffer) override;
    HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override;

    HRESULT DetachSample(IMediaSample** sample) override;

private:
    IMediaSample* _sample;
};
