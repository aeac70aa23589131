/*
 * Translates between the byte blocks of media types and plain structs. The parsers check a block's
 * size and then read it at fixed offsets; the two Make functions append the same layout field by
 * field, so what they write can be parsed again. MakeStreamType fills the structs from a
 * libavformat stream and passes them to the Make functions. No state is kept between calls.
 */
#include "platform/dshow/MediaFormats.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {

// Builds the value byte by byte, so host byte order and alignment do not matter. There is no
// bounds check here: the caller must already know that four bytes exist at the offset.
uint32_t Get32(const std::vector<BYTE>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t Get16(const std::vector<BYTE>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Appends the low bytes, lowest first: the value 0x0102 in 2 bytes becomes 02, 01. Higher bytes
// are cut off.
void Put(std::vector<BYTE>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

} // namespace

// Fills a local struct and moves it out last, so the caller's format is untouched on failure. The
// rectangles, the error rate (offset 36), the planes (60) and the fields from 68 up to the private
// data are skipped.
bool ParseVideoFormat(const AM_MEDIA_TYPE& type, VideoFormat* format)
{
    const std::vector<BYTE>& b = type.format;
    const size_t headers = kVideoInfoHeaderSize + kBitmapInfoHeaderSize;
    if (!(type.majortype == MEDIATYPE_Video) || !(type.formattype == FORMAT_VideoInfo) || b.size() < headers)
        return false;
    VideoFormat f;
    f.bitRate = Get32(b, 32);
    f.frameTime = static_cast<REFERENCE_TIME>(uint64_t(Get32(b, 40)) | uint64_t(Get32(b, 44)) << 32);
    const uint32_t headerSize = Get32(b, 48);
    f.width = static_cast<int32_t>(Get32(b, 52));
    f.height = static_cast<int32_t>(Get32(b, 56));
    f.bitCount = Get16(b, 62);
    f.compression = Get32(b, 64);
    // The first test keeps the subtraction in the second from wrapping. A header size of 50 claims
    // 10 bytes of private data, so the block must hold at least 98 bytes; anything after the
    // claimed bytes is ignored.
    if (headerSize < kBitmapInfoHeaderSize || headerSize - kBitmapInfoHeaderSize > b.size() - headers)
        return false;
    f.extra.assign(b.begin() + headers, b.begin() + headers + (headerSize - kBitmapInfoHeaderSize));
    if (f.frameTime < 0)
        f.frameTime = 0;
    *format = std::move(f);
    return true;
}

bool ParseAudioFormat(const AM_MEDIA_TYPE& type, AudioFormat* format)
{
    const std::vector<BYTE>& b = type.format;
    // The fixed fields end at byte 16, so the reads up to offset 14 stay inside the block.
    if (!(type.majortype == MEDIATYPE_Audio) || !(type.formattype == FORMAT_WaveFormatEx) || b.size() < 16)
        return false;
    AudioFormat f;
    f.tag = Get16(b, 0);
    f.channels = Get16(b, 2);
    f.rate = Get32(b, 4);
    f.bytesPerSecond = Get32(b, 8);
    f.blockAlign = Get16(b, 12);
    f.bitsPerSample = Get16(b, 14);
    // A plain PCM block may stop before the size field.
    if (b.size() >= kWaveFormatSize) {
        const uint16_t extra = Get16(b, 16);
        // Compared by subtraction from the known block size: a size field of 10 needs a block of
        // at least 28 bytes.
        if (extra > b.size() - kWaveFormatSize)
            return false;
        f.extra.assign(b.begin() + kWaveFormatSize, b.begin() + kWaveFormatSize + extra);
    } else if (f.tag != 1) {
        return false;
    }
    *format = std::move(f);
    return true;
}

CMediaType MakeVideoType(const VideoFormat& f, const GUID& subtype)
{
    CMediaType mt(MEDIATYPE_Video, subtype);
    mt.formattype = FORMAT_VideoInfo;
    // Widening to 64 bits before abs gives even the smallest 32-bit value a magnitude. A 640 x 480
    // picture at 32 bits gives 1,228,800 bytes; a bit count of 0 is reckoned as 24.
    const uint64_t image = uint64_t(std::abs(int64_t(f.width))) * uint64_t(std::abs(int64_t(f.height))) *
                           (f.bitCount ? f.bitCount : 24) / 8;
    // Uncompressed frames all have the same size; compressed ones vary and may depend on earlier
    // frames.
    if (f.compression == 0) {
        mt.bFixedSizeSamples = TRUE;
        mt.lSampleSize = static_cast<ULONG>(image);
    } else {
        mt.bTemporalCompression = TRUE;
    }
    std::vector<BYTE> b;
    for (int i = 0; i < 8; ++i)
        Put(b, 0, 4); // the rectangles: the whole picture
    Put(b, f.bitRate, 4);
    Put(b, 0, 4);
    Put(b, static_cast<uint64_t>(f.frameTime), 8);
    Put(b, kBitmapInfoHeaderSize + f.extra.size(), 4);
    Put(b, static_cast<uint32_t>(f.width), 4);
    // The cast keeps the bit pattern, so a negative (top-down) height comes back negative from
    // ParseVideoFormat.
    Put(b, static_cast<uint32_t>(f.height), 4);
    Put(b, 1, 2);
    Put(b, f.bitCount, 2);
    Put(b, f.compression, 4);
    Put(b, image & 0xFFFFFFFFu, 4);
    for (int i = 0; i < 4; ++i)
        Put(b, 0, 4);
    b.insert(b.end(), f.extra.begin(), f.extra.end());
    mt.format = std::move(b);
    return mt;
}

// Writes the size field for PCM as well, so the block has at least 18 bytes and its size field
// agrees with the data that follows.
CMediaType MakeAudioType(const AudioFormat& f, const GUID& subtype)
{
    CMediaType mt(MEDIATYPE_Audio, subtype);
    mt.formattype = FORMAT_WaveFormatEx;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = f.blockAlign;
    std::vector<BYTE> b;
    Put(b, f.tag, 2);
    Put(b, f.channels, 2);
    Put(b, f.rate, 4);
    Put(b, f.bytesPerSecond, 4);
    Put(b, f.blockAlign, 2);
    Put(b, f.bitsPerSample, 2);
    // The size field has 16 bits: private data beyond that is not kept.
    const size_t extra = std::min<size_t>(f.extra.size(), 0xFFFF);
    Put(b, extra, 2);
    b.insert(b.end(), f.extra.begin(), f.extra.begin() + ptrdiff_t(extra));
    mt.format = std::move(b);
    return mt;
}

// Values that libavformat holds in wider or signed fields are clamped before they are narrowed, so
// a negative count becomes 0 instead of a huge one.
bool MakeStreamType(const AVStream* st, CMediaType* type)
{
    const AVCodecParameters* par = st->codecpar;
    std::vector<BYTE> extra;
    if (par->extradata && par->extradata_size > 0)
        extra.assign(par->extradata, par->extradata + std::min(par->extradata_size, 0xFFFF));
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        VideoFormat f;
        f.width = par->width;
        f.height = par->height;
        f.bitCount = uint16_t(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
        f.compression = par->codec_tag;
        f.bitRate = uint32_t(std::clamp<int64_t>(par->bit_rate, 0, 0xFFFFFFFF));
        // Frame time is the inverse of the rate in 100-nanosecond units: 25/1 gives 400,000 and
        // 30000/1001 gives 333,667 after rounding. Without a usable rate it stays 0, unknown.
        if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
            f.frameTime = av_rescale(UNITS, st->avg_frame_rate.den, st->avg_frame_rate.num);
        f.extra = std::move(extra);
        *type = MakeVideoType(f, FourCCGuid(par->codec_tag));
        return true;
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        AudioFormat f;
        f.tag = uint16_t(par->codec_tag);
        f.channels = uint16_t(std::clamp(par->ch_layout.nb_channels, 0, 0xFFFF));
        f.rate = uint32_t(std::max(par->sample_rate, 0));
        // Bits to bytes: 128,000 bits per second become 16,000.
        f.bytesPerSecond = uint32_t(std::clamp<int64_t>(par->bit_rate / 8, 0, 0xFFFFFFFF));
        f.blockAlign = uint16_t(std::clamp(par->block_align, 0, 0xFFFF));
        f.bitsPerSample = uint16_t(std::clamp(par->bits_per_coded_sample, 0, 0xFFFF));
        f.extra = std::move(extra);
        *type = MakeAudioType(f, FourCCGuid(par->codec_tag));
        return true;
    }
    return false;
}
