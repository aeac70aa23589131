// The graph's decoders over libavcodec. The codec is found from the media
// type: the video subtype's four-character code or the audio format tag, as
// RIFF files name them.
//
//  - VideoDecoder puts out RGB32 frames of the stream's size, rows top-down;
//    a frame of another size is scaled to it.
//  - AudioDecoder puts out 16-bit PCM, mono or stereo (more channels are
//    mixed down), at the stream's rate when the mixer takes it, else 48 kHz.
//
// Each output sample carries its frame's start and end time. A packet that
// does not decode is skipped (the picture or the sound has a gap); the
// stream goes on.
#pragma once

#include <memory>

#include "platform/dshow/TransformFilter.h"

constexpr GUID CLSID_VideoDecoder = {0x6F0C3B51, 0x2E0A, 0x4B8E, {0x9C, 0x51, 0x7D, 0x1B, 0x35, 0xA0, 0x64, 0x11}};
constexpr GUID CLSID_AudioDecoder = {0x6F0C3B52, 0x2E0A, 0x4B8E, {0x9C, 0x51, 0x7D, 0x1B, 0x35, 0xA0, 0x64, 0x11}};

// The largest picture side and channel count a decoder accepts (a stream
// that claims more is refused before anything is allocated for it).
constexpr int kMaxVideoSide = 4096;
constexpr int kMaxAudioChannels = 8;

class VideoDecoder : public TransformFilter {
public:
    VideoDecoder();
    ~VideoDecoder() override;

protected:
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT SetInputType(const CMediaType* type) override;
    void BreakInput() override;
    HRESULT GetOutputType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Transform(IMediaSample* sample) override;
    void Drain() override;
    void Flush() override;

private:
    struct Codec;
    HRESULT DeliverFrames();
    std::unique_ptr<Codec> _codec;
};

class AudioDecoder : public TransformFilter {
public:
    AudioDecoder();
    ~AudioDecoder() override;

protected:
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT SetInputType(const CMediaType* type) override;
    void BreakInput() override;
    HRESULT GetOutputType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Transform(IMediaSample* sample) override;
    void Drain() override;
    void Flush() override;

private:
    struct Codec;
    HRESULT DeliverFrames();
    HRESULT DeliverPcm(const BYTE* data, size_t bytes, REFERENCE_TIME start);
    std::unique_ptr<Codec> _codec;
};
