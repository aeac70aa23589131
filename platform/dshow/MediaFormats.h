// The format blocks of video and audio media types, as the Windows Media
// reader and the file splitter describe compressed streams and as the
// decoders describe what they put out:
//
//  - video (FORMAT_VideoInfo): a 48-byte header (source and target
//    rectangles, bit rate, error rate, 64-bit frame time), then a bitmap
//    header (size, width, height, planes, bit count, compression, image size
//    and four more 32-bit fields) whose size field counts the codec's
//    private data that follows it;
//  - audio (FORMAT_WaveFormatEx): tag, channels, rate, bytes per second,
//    block align, bits per sample and the size of the private data after it.
//
// All fields are little-endian. The parsers check every size against the
// block they are given.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow/BaseClasses.h"

// Uncompressed video: 32-bit pixels, blue, green, red and an unused byte.
constexpr GUID MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// Uncompressed audio: PCM samples.
constexpr GUID MEDIASUBTYPE_PCM = FourCCGuid(1);

constexpr size_t kVideoInfoHeaderSize = 48;
constexpr size_t kBitmapInfoHeaderSize = 40;
constexpr size_t kWaveFormatSize = 18;

struct VideoFormat {
    int32_t width = 0;
    int32_t height = 0; // negative: rows top-down
    uint16_t bitCount = 0;
    uint32_t compression = 0; // the four-character code; 0 uncompressed
    uint32_t bitRate = 0;
    REFERENCE_TIME frameTime = 0; // 100-nanosecond units; 0 unknown
    std::vector<BYTE> extra;      // the codec's private data
};

struct AudioFormat {
    uint16_t tag = 0; // 1 PCM
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<BYTE> extra;
};

// False when the type is not video with a complete VideoInfo block.
bool ParseVideoFormat(const AM_MEDIA_TYPE& type, VideoFormat* format);
// False when the type is not audio with a complete WaveFormatEx block.
bool ParseAudioFormat(const AM_MEDIA_TYPE& type, AudioFormat* format);

CMediaType MakeVideoType(const VideoFormat& format, const GUID& subtype);
CMediaType MakeAudioType(const AudioFormat& format, const GUID& subtype);

// The media type of a demultiplexed stream: its codec's four-character code
// as the subtype and the format block above, the codec's private data kept
// up to 65535 bytes. False for a stream that is neither video nor audio.
struct AVStream;
bool MakeStreamType(const AVStream* stream, CMediaType* type);
