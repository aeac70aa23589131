/*
 * Two transform filters built on FFmpeg: one turns compressed video into 32-bit BGRA pictures, the
 * other turns compressed audio into 16-bit PCM. SetInputType builds and opens a Codec; the output
 * type, buffer size, Transform, Drain and Flush all depend on it, and BreakInput destroys it. A
 * sample is copied into a packet and sent to the codec, then the decoded frames are converted into
 * downstream buffers and delivered until the codec has no more or a delivery returns something
 * other than S_OK. Times stay in 100-nanosecond units throughout, and nextStart carries the end of
 * the last output on to frames without a timestamp.
 */
#include "platform/dshow/Decoders.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dshow/MediaFormats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// One tick is 100 ns, the unit of REFERENCE_TIME. It is given to the codec as pkt_timebase, so
// sample times go in and frame times come out without rescaling.
constexpr AVRational kTimeBase{1, static_cast<int>(UNITS)};
// The frame time when neither the stream nor the frame gives one (25 a second).
constexpr REFERENCE_TIME kDefaultFrameTime = UNITS / 25;
// Rates the mixer plays directly; others are resampled to kFallbackRate.
constexpr uint32_t kMinMixerRate = 100;
constexpr uint32_t kMaxMixerRate = 200000;
constexpr int kFallbackRate = 48000;
constexpr uint32_t kMaxInputRate = 384000;

// Both decoder constructors call this. The log level is global to the process, so setting it once
// is enough.
void QuietLibraries()
{
    // Damaged streams are expected and handled; the libraries' own messages
    // would only fill the console.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

AVCodecID VideoCodecId(uint32_t fourcc)
{
    // av_codec_get_id walks a list of tables that must end with a null pointer.
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    return av_codec_get_id(tags, fourcc);
}

AVCodecID AudioCodecId(uint16_t tag)
{
    const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_id(tags, tag);
}

// A packet holding a copy of the sample's data and its time; null for a
// sample without data.
AVPacket* PacketOf(IMediaSample* sample)
{
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return nullptr;
    // The length is checked against the buffer size because the memcpy below trusts it.
    const LONG length = sample->GetActualDataLength();
    if (length <= 0 || length > sample->GetSize())
        return nullptr;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return nullptr;
    // av_new_packet adds the zeroed padding after the data that FFmpeg's bitstream readers may
    // read into, so the sample's own buffer can't simply be wrapped in a packet.
    if (av_new_packet(packet, length) < 0) {
        av_packet_free(&packet);
        return nullptr;
    }
    std::memcpy(packet->data, data, size_t(length));
    REFERENCE_TIME start = 0, end = 0;
    const HRESULT hr = sample->GetTime(&start, &end);
    // GetTime also succeeds when only a start is set (VFW_S_NO_STOP_TIME). The start is therefore
    // used on any success, but the duration only on exactly S_OK, when the end is valid too.
    packet->pts = SUCCEEDED(hr) ? start : AV_NOPTS_VALUE;
    if (hr == S_OK && end > start)
        packet->duration = end - start;
    if (sample->IsSyncPoint() == S_OK)
        packet->flags |= AV_PKT_FLAG_KEY;
    return packet;
}

// Hands the sample's packet to the codec and delivers what it decodes; when
// the codec is full, its frames are delivered first. A packet the codec
// refuses is skipped.
template <class Deliver>
HRESULT DecodeSample(AVCodecContext* ctx, IMediaSample* sample, Deliver deliver)
{
    AVPacket* packet = PacketOf(sample);
    if (!packet)
        return S_OK;
    int r = avcodec_send_packet(ctx, packet);
    // The codec takes no input while its output is full. Delivering its frames makes room, and the
    // same packet is then sent again; if delivery stops early, the packet is freed and the result
    // passed up.
    if (r == AVERROR(EAGAIN)) {
        const HRESULT hr = deliver();
        if (hr != S_OK) {
            av_packet_free(&packet);
            return hr;
        }
        r = avcodec_send_packet(ctx, packet);
    }
    av_packet_free(&packet);
    // A refusal is reported as S_OK, so one damaged sample doesn't count as a failure of the
    // stream.
    return r < 0 && r != AVERROR(EAGAIN) ? S_OK : deliver();
}

bool SetExtraData(AVCodecContext* ctx, const std::vector<BYTE>& extra)
{
    if (extra.empty())
        return true;
    // The block must come from FFmpeg's allocator because avcodec_free_context frees it, and it
    // needs zeroed padding past the data. extradata_size counts the data alone.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->extradata)
        return false;
    std::memcpy(ctx->extradata, extra.data(), extra.size());
    ctx->extradata_size = static_cast<int>(extra.size());
    return true;
}

// Newer libavutil versions hold the duration in another field. Either way it is in pkt_timebase
// units, and 0 means unknown.
int64_t FrameDuration(const AVFrame* frame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return frame->duration;
#else
    return frame->pkt_duration;
#endif
}

} // namespace

// ================================================================ video

struct VideoDecoder::Codec {
    AVCodecContext* ctx = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    // Size of the delivered picture, taken from the media type and positive. Frames of another
    // size are scaled to it, since the output type and the buffers are fixed by it.
    int width = 0, height = 0;
    REFERENCE_TIME frameTime = kDefaultFrameTime;
    REFERENCE_TIME nextStart = 0;

    // These calls all accept null, so a Codec abandoned halfway through SetInputType is freed
    // correctly as well.
    ~Codec()
    {
        sws_freeContext(sws);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
};

VideoDecoder::VideoDecoder() : TransformFilter(CLSID_VideoDecoder) { QuietLibraries(); }

VideoDecoder::~VideoDecoder() = default;

HRESULT VideoDecoder::CheckInputType(const CMediaType* type)
{
    VideoFormat f;
    // Compression 0 means plain RGB, which has nothing to decode, and RGB32 is what this filter
    // puts out itself.
    if (!ParseVideoFormat(*type, &f) || f.compression == 0 || type->subtype == MEDIASUBTYPE_RGB32)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A negative height marks a picture stored top row first, so the limit is applied on both
    // sides of zero.
    if (f.width <= 0 || f.width > kMaxVideoSide || f.height == 0 || f.height < -kMaxVideoSide ||
        f.height > kMaxVideoSide)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const AVCodecID id = VideoCodecId(f.compression);
    if (id == AV_CODEC_ID_NONE || id == AV_CODEC_ID_RAWVIDEO || !avcodec_find_decoder(id))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Everything is set up in a local Codec and moved into _codec only once the decoder has opened. A
// failure on the way leaves the previous _codec as it was.
HRESULT VideoDecoder::SetInputType(const CMediaType* type)
{
    VideoFormat f;
    if (CheckInputType(type) != S_OK || !ParseVideoFormat(*type, &f))
        return VFW_E_TYPE_NOT_ACCEPTED;
    auto codec = std::make_unique<Codec>();
    const AVCodec* decoder = avcodec_find_decoder(VideoCodecId(f.compression));
    codec->ctx = avcodec_alloc_context3(decoder);
    codec->frame = av_frame_alloc();
    if (!codec->ctx || !codec->frame)
        return E_OUTOFMEMORY;
    codec->width = f.width;
    codec->height = f.height < 0 ? -f.height : f.height;
    if (f.frameTime > 0)
        codec->frameTime = f.frameTime;
    codec->ctx->codec_tag = f.compression;
    codec->ctx->width = codec->width;
    codec->ctx->height = codec->height;
    codec->ctx->bit_rate = f.bitRate;
    codec->ctx->pkt_timebase = kTimeBase;
    // With one thread, decoding runs on the calling thread and there is no added frame delay from
    // frame threading.
    codec->ctx->thread_count = 1;
    // The stream header's size is checked above, but the frames carry their
    // own: the decoder refuses any frame past the largest picture we play
    // before it allocates one.
    codec->ctx->max_pixels = int64_t(kMaxVideoSide) * kMaxVideoSide;
    // Must come before avcodec_open2, where decoders read their setup data.
    if (!SetExtraData(codec->ctx, f.extra))
        return E_OUTOFMEMORY;
    if (avcodec_open2(codec->ctx, decoder, nullptr) < 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    _codec = std::move(codec);
    return S_OK;
}

void VideoDecoder::BreakInput() { _codec.reset(); }

HRESULT VideoDecoder::GetOutputType(int position, CMediaType* type)
{
    if (position != 0 || !_codec)
        return VFW_S_NO_MORE_ITEMS;
    VideoFormat out;
    out.width = _codec->width;
    // The negative height declares rows from top to bottom, the order in which sws_scale writes
    // them in DeliverFrames.
    out.height = -_codec->height;
    out.bitCount = 32;
    out.frameTime = _codec->frameTime;
    *type = MakeVideoType(out, MEDIASUBTYPE_RGB32);
    return S_OK;
}

HRESULT VideoDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!_codec)
        return VFW_E_NOT_CONNECTED;
    ALLOCATOR_PROPERTIES props = *request;
    props.cBuffers = std::max<LONG>(props.cBuffers, 3);
    // Four bytes a pixel without row padding: 640 x 480 needs 1,228,800 bytes. DeliverFrames
    // writes whole pictures, so an allocator that settles on less is refused below.
    props.cbBuffer = _codec->width * _codec->height * 4;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(&props, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < props.cbBuffer ? E_FAIL : S_OK;
}

HRESULT VideoDecoder::Transform(IMediaSample* sample)
{
    if (!_codec)
        return VFW_E_NOT_CONNECTED;
    return DecodeSample(_codec->ctx, sample, [this] { return DeliverFrames(); });
}

HRESULT VideoDecoder::DeliverFrames()
{
    Codec& c = *_codec;
    for (;;) {
        const int r = avcodec_receive_frame(c.ctx, c.frame);
        if (r < 0)
            return S_OK; // needs more input, drained, or a broken frame
        const AVFrame* frame = c.frame;
        // A frame without a timestamp follows directly on the one before. With the default frame
        // time of 400,000, an untimed frame after one that started at 0 starts at 400,000.
        REFERENCE_TIME start = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                               : c.nextStart;
        const int64_t duration = FrameDuration(frame);
        const REFERENCE_TIME end = start + (duration > 0 ? duration : c.frameTime);
        // Set before the checks below, so a frame that is dropped still takes up its time.
        c.nextStart = end;
        if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxVideoSide ||
            frame->height > kMaxVideoSide || frame->format < 0) {
            av_frame_unref(c.frame);
            continue;
        }
        // Returns the same scaler while frame size and pixel format stay the same and builds a new
        // one when they change in mid-stream. The target side is fixed.
        c.sws = sws_getCachedContext(c.sws, frame->width, frame->height, AVPixelFormat(frame->format), c.width,
                                     c.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!c.sws) {
            av_frame_unref(c.frame);
            continue;
        }
        IMediaSample* out = nullptr;
        HRESULT hr = GetOutputBuffer(&out);
        if (FAILED(hr)) {
            av_frame_unref(c.frame);
            return hr;
        }
        BYTE* pixels = nullptr;
        const LONG bytes = c.width * c.height * 4;
        if (FAILED(out->GetPointer(&pixels)) || out->GetSize() < bytes) {
            out->Release();
            av_frame_unref(c.frame);
            return E_FAIL;
        }
        uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
        // Must match the unpadded row size used in DecideBufferSize.
        int strides[4] = {c.width * 4, 0, 0, 0};
        sws_scale(c.sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
        av_frame_unref(c.frame);
        out->SetActualDataLength(bytes);
        REFERENCE_TIME s = start, e = end;
        out->SetTime(&s, &e);
        out->SetSyncPoint(TRUE);
        hr = DeliverOutput(out);
        out->Release();
        // S_FALSE ends the loop too, not just errors; frames still in the codec stay there.
        if (hr != S_OK)
            return hr;
    }
}

void VideoDecoder::Drain()
{
    if (!_codec)
        return;
    // A null packet tells the codec that the input has ended, so it gives up the frames it was
    // holding back. After that it accepts no packets until avcodec_flush_buffers resets it, hence
    // the order of these three calls.
    avcodec_send_packet(_codec->ctx, nullptr);
    DeliverFrames();
    avcodec_flush_buffers(_codec->ctx);
}

void VideoDecoder::Flush()
{
    if (!_codec)
        return;
    avcodec_flush_buffers(_codec->ctx);
    // The old position no longer applies after a flush; untimed frames count from 0 until a
    // timestamp arrives.
    _codec->nextStart = 0;
}

// ================================================================ audio

struct AudioDecoder::Codec {
    AVCodecContext* ctx = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = nullptr;
    int outChannels = 0;
    int outRate = 0;
    // What the resampler was set up for.
    AVChannelLayout inLayout{};
    int inFormat = -1;
    int inRate = 0;
    REFERENCE_TIME nextStart = 0;
    // Converted samples of one frame, kept as a member so its memory is reused from frame to
    // frame.
    std::vector<BYTE> pcm;

    ~Codec()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
};

AudioDecoder::AudioDecoder() : TransformFilter(CLSID_AudioDecoder) { QuietLibraries(); }

AudioDecoder::~AudioDecoder() = default;

HRESULT AudioDecoder::CheckInputType(const CMediaType* type)
{
    AudioFormat f;
    // Tag 1 is PCM, which is already the form this filter delivers.
    if (!ParseAudioFormat(*type, &f) || f.tag == 1 || type->subtype == MEDIASUBTYPE_PCM)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (f.channels == 0 || f.channels > kMaxAudioChannels || f.rate == 0 || f.rate > kMaxInputRate)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const AVCodecID id = AudioCodecId(f.tag);
    if (id == AV_CODEC_ID_NONE || !avcodec_find_decoder(id))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT AudioDecoder::SetInputType(const CMediaType* type)
{
    AudioFormat f;
    if (CheckInputType(type) != S_OK || !ParseAudioFormat(*type, &f))
        return VFW_E_TYPE_NOT_ACCEPTED;
    auto codec = std::make_unique<Codec>();
    const AVCodec* decoder = avcodec_find_decoder(AudioCodecId(f.tag));
    codec->ctx = avcodec_alloc_context3(decoder);
    codec->frame = av_frame_alloc();
    if (!codec->ctx || !codec->frame)
        return E_OUTOFMEMORY;
    AVCodecContext* ctx = codec->ctx;
    ctx->codec_tag = f.tag;
    ctx->sample_rate = static_cast<int>(f.rate);
    av_channel_layout_default(&ctx->ch_layout, f.channels);
    // Formats such as ADPCM and Windows Media Audio don't carry their block size in the data, so
    // the decoder depends on the header's value.
    ctx->block_align = f.blockAlign;
    // Widened before the multiplication so that a large byte rate can't overflow 32 bits.
    ctx->bit_rate = int64_t(f.bytesPerSecond) * 8;
    ctx->bits_per_coded_sample = f.bitsPerSample;
    ctx->pkt_timebase = kTimeBase;
    ctx->thread_count = 1;
    if (!SetExtraData(ctx, f.extra))
        return E_OUTOFMEMORY;
    if (avcodec_open2(ctx, decoder, nullptr) < 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Mono stays mono; anything with more channels is mixed to stereo by the resampler.
    codec->outChannels = f.channels >= 2 ? 2 : 1;
    // 44,100 is kept, while 384,000, which CheckInputType still accepts, becomes 48,000.
    codec->outRate = f.rate >= kMinMixerRate && f.rate <= kMaxMixerRate ? int(f.rate) : kFallbackRate;
    _codec = std::move(codec);
    return S_OK;
}

void AudioDecoder::BreakInput() { _codec.reset(); }

HRESULT AudioDecoder::GetOutputType(int position, CMediaType* type)
{
    if (position != 0 || !_codec)
        return VFW_S_NO_MORE_ITEMS;
    AudioFormat out;
    out.tag = 1;
    out.channels = uint16_t(_codec->outChannels);
    out.rate = uint32_t(_codec->outRate);
    // Two bytes a channel: stereo at 44,100 gives blocks of 4 bytes and 176,400 bytes a second.
    out.blockAlign = uint16_t(out.channels * 2);
    out.bytesPerSecond = out.rate * out.blockAlign;
    out.bitsPerSample = 16;
    *type = MakeAudioType(out, MEDIASUBTYPE_PCM);
    return S_OK;
}

HRESULT AudioDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!_codec)
        return VFW_E_NOT_CONNECTED;
    ALLOCATOR_PROPERTIES props = *request;
    const LONG block = _codec->outChannels * 2;
    // A quarter of a second a buffer.
    props.cBuffers = std::max<LONG>(props.cBuffers, 8);
    // Stereo at 48,000 gives 12,000 blocks of 4 bytes, or 48,000 bytes. At low rates the floor of
    // 1024 blocks applies, as at 1,000, where a quarter second is only 250.
    props.cbBuffer = std::max<LONG>(_codec->outRate / 4, 1024) * block;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(&props, &actual);
    if (FAILED(hr))
        return hr;
    // One block is enough here, unlike for video, because DeliverPcm splits its data over as many
    // buffers as it needs.
    return actual.cbBuffer < block ? E_FAIL : S_OK;
}

HRESULT AudioDecoder::Transform(IMediaSample* sample)
{
    if (!_codec)
        return VFW_E_NOT_CONNECTED;
    return DecodeSample(_codec->ctx, sample, [this] { return DeliverFrames(); });
}

HRESULT AudioDecoder::DeliverFrames()
{
    Codec& c = *_codec;
    for (;;) {
        const int r = avcodec_receive_frame(c.ctx, c.frame);
        if (r < 0)
            return S_OK;
        AVFrame* frame = c.frame;
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0 ||
            frame->format < 0) {
            av_frame_unref(frame);
            continue;
        }
        // The frames decide the resampler's input side, not the media type, as the two can differ
        // and the format can change in mid-stream. The output side stays as announced in
        // GetOutputType.
        if (!c.swr || c.inFormat != frame->format || c.inRate != frame->sample_rate ||
            av_channel_layout_compare(&c.inLayout, &frame->ch_layout) != 0) {
            swr_free(&c.swr);
            AVChannelLayout outLayout{};
            av_channel_layout_default(&outLayout, c.outChannels);
            if (swr_alloc_set_opts2(&c.swr, &outLayout, AV_SAMPLE_FMT_S16, c.outRate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(c.swr) < 0) {
                // Leaves swr null, so the next frame tries the setup again.
                swr_free(&c.swr);
                av_channel_layout_uninit(&outLayout);
                av_frame_unref(frame);
                continue;
            }
            av_channel_layout_uninit(&outLayout);
            av_channel_layout_uninit(&c.inLayout);
            // The recorded input format is updated only after swr_init succeeded, so it describes
            // the resampler in use.
            av_channel_layout_copy(&c.inLayout, &frame->ch_layout);
            c.inFormat = frame->format;
            c.inRate = frame->sample_rate;
        }
        REFERENCE_TIME start = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                               : c.nextStart;
        // An upper bound that includes samples the resampler still holds from earlier frames.
        const int capacity = swr_get_out_samples(c.swr, frame->nb_samples);
        if (capacity <= 0) {
            av_frame_unref(frame);
            continue;
        }
        c.pcm.resize(size_t(capacity) * c.outChannels * 2);
        // The 16-bit output is interleaved, so one plane pointer is enough.
        uint8_t* out = c.pcm.data();
        const int converted = swr_convert(c.swr, &out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
        av_frame_unref(frame);
        // The resampler may keep a short frame's samples and return them with a later one.
        if (converted <= 0)
            continue;
        HRESULT hr = DeliverPcm(c.pcm.data(), size_t(converted) * c.outChannels * 2, start);
        if (hr != S_OK)
            return hr;
    }
}

HRESULT AudioDecoder::DeliverPcm(const BYTE* data, size_t bytes, REFERENCE_TIME start)
{
    Codec& c = *_codec;
    const size_t block = size_t(c.outChannels) * 2;
    while (bytes >= block) {
        IMediaSample* out = nullptr;
        HRESULT hr = GetOutputBuffer(&out);
        if (FAILED(hr))
            return hr;
        BYTE* buffer = nullptr;
        // A buffer smaller than one block would make the chunk below 0 and the loop endless.
        if (FAILED(out->GetPointer(&buffer)) || out->GetSize() < LONG(block)) {
            out->Release();
            return E_FAIL;
        }
        // Rounded down to whole blocks so that no buffer splits the channels of one sample. With
        // 4-byte blocks, 50,000 bytes go into 48,000-byte buffers as 48,000 and then 2,000.
        const size_t chunk = std::min(bytes, size_t(out->GetSize()) / block * block);
        std::memcpy(buffer, data, chunk);
        out->SetActualDataLength(LONG(chunk));
        REFERENCE_TIME s = start;
        // The end comes from the number of blocks sent: 12,000 blocks at 48,000 a second last
        // 2,500,000 units, a quarter second. Multiplying in 64 bits before dividing keeps the
        // precision.
        REFERENCE_TIME e = start + REFERENCE_TIME(chunk / block) * UNITS / c.outRate;
        out->SetTime(&s, &e);
        out->SetSyncPoint(TRUE);
        // The next chunk starts where this one ends, and so does the next frame if it has no
        // timestamp.
        c.nextStart = e;
        start = e;
        data += chunk;
        bytes -= chunk;
        hr = DeliverOutput(out);
        out->Release();
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

void AudioDecoder::Drain()
{
    if (!_codec)
        return;
    // Same order as in the video decoder: end the input, deliver what is left, then reset the
    // codec so it accepts packets again.
    avcodec_send_packet(_codec->ctx, nullptr);
    DeliverFrames();
    avcodec_flush_buffers(_codec->ctx);
}

void AudioDecoder::Flush()
{
    if (!_codec)
        return;
    avcodec_flush_buffers(_codec->ctx);
    // Initialising again keeps the settings, so the next frame of the same format needs no new
    // resampler.
    if (_codec->swr)
        swr_init(_codec->swr); // drops what the resampler holds
    _codec->nextStart = 0;
}
