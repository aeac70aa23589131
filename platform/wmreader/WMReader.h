// The Windows Media reader: demultiplexes an ASF (".wmv", ".wma") byte stream
// read through an IStream, on a thread of its own, and hands the compressed
// samples of each stream to the caller's callbacks. With a user-provided
// clock it delivers only up to the time the caller grants with DeliverTime,
// reporting with OnTime when it got there.
//
// Status callbacks: WMT_OPENED (with the result of the open), WMT_STARTED,
// WMT_STOPPED, WMT_CLOSED answer OpenStream, Start, Stop and Close; WMT_EOF
// follows the last sample; WMT_ERROR reports a failure while reading.
//
// Streams are numbered 1..n in file order. Audio and video streams are
// selected; others are not. Only stream samples (SetReceiveStreamSamples) are
// delivered: the reader has no decoders.
#pragma once

#include "platform/core/Unknown.h"
#include "platform/dshow/DShow.h"
#include "platform/wmreader/Stream.h"

enum WMT_STATUS {
    WMT_ERROR = 0,
    WMT_OPENED = 1,
    WMT_BUFFERING_START = 2,
    WMT_BUFFERING_STOP = 3,
    WMT_EOF = 4,
    WMT_END_OF_FILE = 4,
    WMT_END_OF_SEGMENT = 5,
    WMT_END_OF_STREAMING = 6,
    WMT_LOCATING = 7,
    WMT_CONNECTING = 8,
    WMT_NO_RIGHTS = 9,
    WMT_MISSING_CODEC = 10,
    WMT_STARTED = 11,
    WMT_STOPPED = 12,
    WMT_CLOSED = 13,
};

enum WMT_ATTR_DATATYPE {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

enum WMT_STREAM_SELECTION { WMT_OFF = 0, WMT_CLEANPOINT_ONLY = 1, WMT_ON = 2 };

// Sample flags.
constexpr DWORD WM_SF_CLEANPOINT = 0x1;
constexpr DWORD WM_SF_DISCONTINUITY = 0x2;
constexpr DWORD WM_SF_DATALOSS = 0x4;

// Results of the reader.
constexpr HRESULT NS_E_INVALID_DATA = static_cast<HRESULT>(0xC00D002Fu);
constexpr HRESULT NS_E_INVALID_REQUEST = static_cast<HRESULT>(0xC00D002Bu);
constexpr HRESULT ASF_E_NOTFOUND = static_cast<HRESULT>(0xC00D07F0u);
constexpr HRESULT ASF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D07F1u);

// A stream's media type as the reader describes it: the format block follows
// the structure in the same buffer, and pbFormat points at it.
struct WM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

constexpr GUID IID_INSSBuffer = {0xE1CD3524, 0x03D7, 0x11D2, {0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF}};
constexpr GUID IID_IWMStatusCallback = {0x6D7CDC70, 0x9888, 0x11D3, {0x8E, 0xDC, 0x00, 0xC0, 0x4F, 0x61, 0x09, 0xCF}};
constexpr GUID IID_IWMReaderCallback = {0x96406BD8, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMReaderCallbackAdvanced = {
    0x96406BEB, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMReader = {0x96406BD6, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMReaderAdvanced = {0x96406BEA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMReaderAdvanced2 = {0xAE14A945, 0xB90C, 0x4D0D, {0x91, 0x27, 0x80, 0xD6, 0x65, 0xF7, 0xD7, 0x3E}};
constexpr GUID IID_IWMProfile = {0x96406BDB, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMStreamConfig = {0x96406BDC, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMMediaProps = {0x96406BCE, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMHeaderInfo = {0x96406BDA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};

// A buffer the reader fills with one sample.
struct INSSBuffer : IUnknown {
    virtual HRESULT GetLength(DWORD* length) = 0;
    virtual HRESULT SetLength(DWORD length) = 0;
    virtual HRESULT GetMaxLength(DWORD* length) = 0;
    virtual HRESULT GetBuffer(BYTE** buffer) = 0;
    virtual HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;
};

struct IWMStatusCallback : IUnknown {
    virtual HRESULT OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE* value,
                             void* context) = 0;
};

struct IWMReaderCallback : IWMStatusCallback {
    // Decoded output samples; never called by this reader.
    virtual HRESULT OnSample(DWORD output, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                             void* context) = 0;
};

struct IWMReaderCallbackAdvanced : IUnknown {
    // A compressed sample of a stream; times in 100-nanosecond units.
    virtual HRESULT OnStreamSample(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                                   void* context) = 0;
    // Everything up to the granted time has been delivered.
    virtual HRESULT OnTime(QWORD time, void* context) = 0;
    virtual HRESULT OnStreamSelection(WORD count, WORD* streams, WMT_STREAM_SELECTION* selections,
                                      void* context) = 0;
    virtual HRESULT OnOutputPropsChanged(DWORD output, WM_MEDIA_TYPE* type, void* context) = 0;
    // The caller supplies the buffer for a stream sample of the given size.
    virtual HRESULT AllocateForStream(WORD stream, DWORD size, INSSBuffer** buffer, void* context) = 0;
    virtual HRESULT AllocateForOutput(DWORD output, DWORD size, INSSBuffer** buffer, void* context) = 0;
};

struct IWMMediaProps : IUnknown {
    virtual HRESULT GetType(GUID* type) = 0;
    // With a null type: the size needed. Otherwise ASF_E_BUFFERTOOSMALL when *size is too small.
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) = 0;
};

struct IWMStreamConfig : IUnknown {
    virtual HRESULT GetStreamType(GUID* type) = 0;
    virtual HRESULT GetStreamNumber(WORD* number) = 0;
    // Name with its terminator; with a null buffer: the length needed, in characters.
    virtual HRESULT GetStreamName(char16_t* name, WORD* length) = 0;
};

struct IWMProfile : IUnknown {
    virtual HRESULT GetStreamCount(DWORD* count) = 0;
    virtual HRESULT GetStream(DWORD index, IWMStreamConfig** config) = 0;
};

struct IWMHeaderInfo : IUnknown {
    // Attributes: "Duration" (QWORD, 100-nanosecond units) of stream 0.
    virtual HRESULT GetAttributeByName(WORD* stream, const char16_t* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                       WORD* length) = 0;
};

struct IWMReader : IUnknown {
    virtual HRESULT Open(const char16_t* url, IWMReaderCallback* callback, void* context) = 0;
    virtual HRESULT Close() = 0;
    // Delivers from the start time (100-nanosecond units); a duration of 0 runs to the end.
    virtual HRESULT Start(QWORD start, QWORD duration, float rate, void* context) = 0;
    virtual HRESULT Stop() = 0;
};

struct IWMReaderAdvanced : IUnknown {
    virtual HRESULT SetUserProvidedClock(BOOL userClock) = 0;
    virtual HRESULT DeliverTime(QWORD time) = 0;
    virtual HRESULT SetReceiveStreamSamples(WORD stream, BOOL receive) = 0;
    virtual HRESULT SetAllocateForStream(WORD stream, BOOL allocate) = 0;
    virtual HRESULT GetStreamSelected(WORD stream, WMT_STREAM_SELECTION* selection) = 0;
    virtual HRESULT GetMaxStreamSampleSize(WORD stream, DWORD* size) = 0;
};

struct IWMReaderAdvanced2 : IWMReaderAdvanced {
    virtual HRESULT OpenStream(IStream* stream, IWMReaderCallback* callback, void* context) = 0;
};

// Makes a reader. The certificate must be null; rights are ignored.
HRESULT WMCreateReader(IUnknown* certificate, DWORD rights, IWMReader** reader);

// Reader threads still running (for leak checks in tests): a reader whose
// thread does not end within its grace time after the last release leaves it
// to end on its own.
int WMReaderThreadsRunning();
