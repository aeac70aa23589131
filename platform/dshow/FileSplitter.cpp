/*
 * Demultiplexes one file into timed compressed samples. The constructor reads the whole file once
 * to learn each stream's largest packet, makes pins for the streams it can describe and closes the
 * demultiplexer again. Leaving the stopped state reopens it and starts ReadLoop, which hands each
 * packet to the pin with the same stream index; the pin copies it into an allocator buffer and
 * passes that to its COutputQueue. The reader uses the demultiplexer without a lock, so
 * StopReading has to end the thread before Source::Close runs.
 */
#include "platform/dshow/FileSplitter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/core/CodePage.h"
#include "platform/files/Files.h"
#include "platform/dshow/GraphBuilder.h"
#include "platform/dshow/MediaFormats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr int kIoBufferSize = 8192;
constexpr LONG kVideoBuffers = 16;
constexpr LONG kAudioBuffers = 32;
// The most memory one pin's buffers take: a file with huge packets gets fewer.
constexpr uint64_t kPinPoolBytes = 64u << 20;

// Converts a time in the stream's units to 100 ns units, or gives -1 when there is no time or the
// base is unusable. With a base of 1/1000, 1500 becomes 1500 * 10,000,000 / 1000 = 15,000,000,
// which is 1.5 s.
REFERENCE_TIME ToStreamTime(int64_t value, AVRational base)
{
    if (value == AV_NOPTS_VALUE || base.num <= 0 || base.den <= 0)
        return -1;
    return av_rescale_q(value, base, AVRational{1, static_cast<int>(UNITS)});
}

} // namespace

// ---------------------------------------------------------------- the file

struct FileSplitter::Source {
    HANDLE file = INVALID_HANDLE_VALUE;
    int64_t size = 0;
    int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;

    ~Source()
    {
        Close();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }

    // Reads the file's header from its start: S_OK or VFW_E_UNKNOWN_FILE_TYPE.
    HRESULT Open()
    {
        Close();
        position = 0;
        // libavformat may free or replace this buffer, so it has to come from av_malloc.
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer)
            return E_OUTOFMEMORY;
        io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &Source::Read, nullptr, &Source::Seek);
        if (!io) {
            av_free(buffer);
            return E_OUTOFMEMORY;
        }
        format = avformat_alloc_context();
        if (!format)
            return E_OUTOFMEMORY;
        format->pb = io;
        // With this flag avformat_close_input leaves pb alone, so Close has to free the I/O
        // context itself.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        const AVInputFormat* asf = av_find_input_format("asf");
        if (!asf || avformat_open_input(&format, nullptr, asf, nullptr) < 0) {
            format = nullptr; // freed by the failed open
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        if (avformat_find_stream_info(format, nullptr) < 0)
            return VFW_E_UNKNOWN_FILE_TYPE;
        return S_OK;
    }

    void Close()
    {
        // The format goes first because it still refers to io. The buffer is freed through
        // io->buffer, as it may no longer be the block Open allocated. Both pointers end up null,
        // so a second call does nothing.
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int Read(void* opaque, uint8_t* buffer, int size)
    {
        auto* s = static_cast<Source*>(opaque);
        if (size <= 0 || s->position >= s->size)
            return AVERROR_EOF;
        DWORD read = 0;
        if (!ReadFileAt(s->file, uint64_t(s->position), buffer, DWORD(size), &read))
            return AVERROR(EIO);
        if (read == 0)
            return AVERROR_EOF;
        s->position += read;
        return int(read);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* s = static_cast<Source*>(opaque);
        int64_t target;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return s->size;
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = s->position + offset; break;
        case SEEK_END: target = s->size + offset; break;
        default: return AVERROR(EINVAL);
        }
        // The end itself is a valid target, where the next Read reports AVERROR_EOF. In a file of
        // 1000 bytes SEEK_END with -100 gives 900, while +1 gives 1001 and is refused with the
        // position unchanged.
        if (target < 0 || target > s->size)
            return AVERROR(EINVAL);
        s->position = target;
        return target;
    }
};

// ---------------------------------------------------------------- output pins

class FileSplitter::OutputPin : public CBaseOutputPin {
public:
    OutputPin(FileSplitter* filter, CCritSec* lock, const std::u16string& name, const CMediaType& type, int stream,
              DWORD maxSample, LONG buffers)
        : CBaseOutputPin(filter, lock, nullptr, name.c_str()),
          _type(type), _stream(stream), _maxSample(maxSample), _buffers(buffers)
    {
    }

    int Stream() const { return _stream; }
    DWORD MaxSample() const { return _maxSample; }

    HRESULT CheckMediaType(const CMediaType* type) override { return *type == _type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = _type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        ALLOCATOR_PROPERTIES props = *request;
        props.cBuffers = std::max(props.cBuffers, _buffers);
        props.cbBuffer = LONG(std::min<DWORD>(_maxSample, 0x7FFFFFFF));
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(&props, &actual);
    }
    HRESULT Active() override
    {
        _first = true;
        if (!IsConnected())
            return S_OK;
        HRESULT hr = CBaseOutputPin::Active();
        if (FAILED(hr))
            return hr;
        hr = S_OK;
        // The queue runs a delivery thread of its own (fourth argument), so the connected filter's
        // Receive does not run on the reader thread.
        auto queue = std::make_shared<COutputQueue>(_connected, &hr, FALSE, TRUE, 1, FALSE, 10, 0);
        if (FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(_queueMutex);
        _queue = std::move(queue);
        return S_OK;
    }
    HRESULT Inactive() override
    {
        HRESULT hr = IsConnected() ? CBaseOutputPin::Inactive() : S_OK;
        // Declared outside the lock, so the queue is let go after the mutex is released; a packet
        // being delivered keeps its own reference until it is done.
        std::shared_ptr<COutputQueue> dropped;
        {
            std::lock_guard<std::mutex> lock(_queueMutex);
            dropped = std::move(_queue);
        }
        return hr;
    }
    // Wakes a reader waiting for a free buffer (the filter is stopping).
    void Unblock()
    {
        if (_allocator)
            _allocator->Decommit();
    }

    // Copies the packet into a buffer and queues it. False when the pin
    // takes no more (stopped or disconnected).
    bool DeliverPacket(const AVPacket* packet, REFERENCE_TIME start, REFERENCE_TIME end)
    {
        std::shared_ptr<COutputQueue> queue = Queue();
        // An unconnected pin reports success so that the other streams go on; a connected pin
        // without a queue has been stopped, and false ends the reading.
        if (!queue)
            return IsConnected() ? false : true;
        if (packet->size <= 0 || DWORD(packet->size) > _maxSample)
            return true; // not a sample this stream can carry
        IMediaSample* sample = nullptr;
        // Waits while all buffers are in use, which holds the reader to the pace of playback.
        // Unblock makes the wait fail.
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample)
            return false;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < packet->size) {
            sample->Release();
            return true;
        }
        std::memcpy(data, packet->data, size_t(packet->size));
        sample->SetActualDataLength(packet->size);
        // A negative start leaves the sample without times. An end that is unknown (-1) or not
        // after the start is left out, so only the start is set.
        if (start >= 0) {
            REFERENCE_TIME s = start, e = std::max(end, start);
            sample->SetTime(&s, end > start ? &e : nullptr);
        }
        sample->SetSyncPoint((packet->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
        // The first packet after each activation opens a segment at zero, because Pause reads the
        // file from the beginning again when it leaves the stopped state.
        if (_first) {
            _first = false;
            sample->SetDiscontinuity(TRUE);
            queue->NewSegment(0, MAX_REFERENCE_TIME, 1.0);
        }
        queue->Receive(sample); // takes over the reference
        queue->SendAnyway();
        return true;
    }

    void DeliverEnd()
    {
        // EOS goes through the same queue as the samples, so it arrives after those already
        // queued.
        if (auto queue = Queue())
            queue->EOS();
    }

private:
    std::shared_ptr<COutputQueue> Queue()
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        return _queue;
    }

    CMediaType _type;
    int _stream;
    DWORD _maxSample;
    LONG _buffers;
    bool _first = true;
    std::mutex _queueMutex;
    std::shared_ptr<COutputQueue> _queue;
};

// ---------------------------------------------------------------- filter

FileSplitter::FileSplitter(const std::string& path, HRESULT* result)
    : CBaseFilter(nullptr, &_filterLock, CLSID_FileSplitter), _source(std::make_unique<Source>())
{
    auto fail = [&](HRESULT hr) {
        _source.reset();
        if (result)
            *result = hr;
    };
    Source& s = *_source;
    s.file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size{};
    if (s.file == INVALID_HANDLE_VALUE || !GetFileSizeEx(s.file, &size)) {
        fail(VFW_E_NOT_FOUND);
        return;
    }
    s.size = size.QuadPart;
    if (HRESULT hr = s.Open(); FAILED(hr)) {
        fail(hr);
        return;
    }

    // The largest packet of each stream sizes its buffers: one pass.
    std::vector<DWORD> largest(s.format->nb_streams, 0);
    if (AVPacket* packet = av_packet_alloc()) {
        while (av_read_frame(s.format, packet) >= 0) {
            if (packet->stream_index >= 0 && unsigned(packet->stream_index) < largest.size() && packet->size > 0)
                largest[size_t(packet->stream_index)] =
                    std::max(largest[size_t(packet->stream_index)], DWORD(packet->size));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }

    for (unsigned i = 0; i < s.format->nb_streams && i < 127; ++i) {
        const AVStream* st = s.format->streams[i];
        const AVCodecParameters* par = st->codecpar;
        // Leaves out streams without a code or without packets; the second test also keeps the
        // division below from dividing by zero.
        if (par->codec_tag == 0 || largest[i] == 0)
            continue;
        CMediaType type;
        if (!MakeStreamType(st, &type))
            continue;
        const bool video = type.majortype == MEDIATYPE_Video;
        const std::u16string name = (video ? u"Video " : u"Audio ") + Utf8ToWide(std::to_string(i + 1));
        // Examples for video: packets up to 1 MB give 64 or more, cut to 16; 16 MB gives 4; 40 MB
        // gives 1, raised to the minimum of 2.
        const LONG buffers =
            LONG(std::clamp<uint64_t>(kPinPoolBytes / largest[i], 2, uint64_t(video ? kVideoBuffers : kAudioBuffers)));
        _pins.push_back(std::make_unique<OutputPin>(this, &_filterLock, name, type, int(i), largest[i], buffers));
    }
    s.Close(); // opened again for each run
    if (_pins.empty()) {
        fail(VFW_E_UNSUPPORTED_STREAM);
        return;
    }
    if (result)
        *result = S_OK;
}

FileSplitter::~FileSplitter() { StopReading(); }

int FileSplitter::GetPinCount() { return int(_pins.size()); }

CBasePin* FileSplitter::GetPin(int n) { return n >= 0 && n < int(_pins.size()) ? _pins[size_t(n)].get() : nullptr; }

HRESULT FileSplitter::Pause()
{
    CAutoLock lock(&_filterLock);
    // Noted before the base class changes the state: a pause from running must not start a second
    // reader.
    const bool start = IsStopped() && _source;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !start)
        return hr;
    // The pins are active by now, so a failed open has to stop the base filter again.
    if (FAILED(hr = _source->Open())) {
        CBaseFilter::Stop();
        return hr;
    }
    _quit = false;
    _reader = std::thread([this] { ReadLoop(); });
    return hr;
}

HRESULT FileSplitter::Stop()
{
    StopReading();
    return CBaseFilter::Stop();
}

void FileSplitter::StopReading()
{
    // The order matters: the flag ends the loop, Unblock frees a reader waiting for a buffer, and
    // only after the join may the format it reads from be closed. Without Unblock the join could
    // wait forever.
    _quit = true;
    for (auto& pin : _pins)
        pin->Unblock();
    if (_reader.joinable())
        _reader.join();
    if (_source)
        _source->Close();
}

void FileSplitter::ReadLoop()
{
    AVPacket* packet = av_packet_alloc();
    while (packet && !_quit) {
        if (av_read_frame(_source->format, packet) < 0)
            break;
        for (auto& pin : _pins) {
            if (pin->Stream() != packet->stream_index)
                continue;
            const AVStream* st = _source->format->streams[packet->stream_index];
            // Falls back to the decoding time; with neither, the sample goes out without times.
            const int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const REFERENCE_TIME start = ToStreamTime(when, st->time_base);
            // With a base of 1/1000, a time of 2000 and a duration of 40 give a start of
            // 20,000,000 and an end of 20,400,000.
            const REFERENCE_TIME end = packet->duration > 0 && start >= 0
                                           ? start + ToStreamTime(packet->duration, st->time_base)
                                           : -1;
            // One pin that refuses ends the reading for all pins, and then no end of stream is
            // sent.
            if (!pin->DeliverPacket(packet, start, end))
                _quit = true;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (!_quit)
        for (auto& pin : _pins)
            pin->DeliverEnd();
}
