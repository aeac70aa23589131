// The Windows Media reader over libavformat's ASF demultiplexer.
//
// One thread per open reader does all the work: it opens the stream, seeks,
// reads packets and calls the callbacks. The caller's calls (Start, Stop,
// Close, DeliverTime) only queue commands for it, so every status answers on
// the reader thread, as the callbacks expect. The thread's state lives in a
// shared core, so a thread that cannot end at once (stuck in a read of its
// source) never touches freed memory.
#include "platform/wmreader/WMReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/MediaFormats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {

// Turns a caller's IStream of ASF data into timed samples delivered through callbacks. OpenStream
// starts a thread that runs the queued commands in order; while started, it reads one packet at a
// time, holds it until the user clock allows it, and hands it out in a buffer. Reader and thread
// share a Core whose mutex guards the command queue, the clock grants and the stream table.
// Callbacks run without that mutex, so they may call back into the reader. An open must be
// answered before Start is accepted, and Close ends the thread.
std::atomic<int> g_readerThreads{0};

// How long the last release of a reader waits for its thread to end.
constexpr int kThreadGraceMs = 2000;

// One row of the stream table. OpenFormat builds the rows; later callers change only
// receiveSamples and allocate, under the core's mutex.
struct StreamInfo {
    // One more than the libavformat index, so index 0 is stream 1. Stream 0 is left to mean the
    // whole file in GetAttributeByName.
    WORD number = 0;
    int index = 0;
    GUID major = GUID_NULL;
    std::vector<BYTE> mediaType; // WM_MEDIA_TYPE followed by its format block
    std::u16string name;
    // Starts at 1, so a stream without packets still reports a usable buffer size.
    DWORD maxSample = 1;
    bool selected = false;
    // Off after each open: the stream's packets are dropped until SetReceiveStreamSamples turns it
    // on.
    bool receiveSamples = false;
    bool allocate = false;
};

// The media type of a stream as decoders expect it: the structure followed
// by its format block.
std::vector<BYTE> BuildMediaType(const AVStream* st, GUID* majorOut)
{
    CMediaType type;
    // A stream that cannot be described still gets a row, marked as having no format block, so
    // that the numbers of the streams after it do not shift.
    if (!MakeStreamType(st, &type))
        type.formattype = FORMAT_None;
    // pbFormat stays null here, since an address inside this vector would mean nothing in a
    // caller's copy; GetMediaType sets it after copying.
    WM_MEDIA_TYPE mt{};
    mt.majortype = type.majortype;
    mt.subtype = type.subtype;
    mt.bFixedSizeSamples = type.bFixedSizeSamples;
    mt.bTemporalCompression = type.bTemporalCompression;
    mt.lSampleSize = type.lSampleSize;
    mt.formattype = type.formattype;
    mt.cbFormat = static_cast<ULONG>(type.format.size());
    *majorOut = mt.majortype;
    // Structure and format block share one allocation, so the vector's size is the exact byte
    // count GetMediaType asks of its caller.
    std::vector<BYTE> out(sizeof(WM_MEDIA_TYPE) + type.format.size());
    std::memcpy(out.data(), &mt, sizeof mt);
    if (!type.format.empty())
        std::memcpy(out.data() + sizeof mt, type.format.data(), type.format.size());
    return out;
}

// A buffer of the reader's own, for streams whose caller does not allocate.
class OwnBuffer final : public RefCounted<INSSBuffer> {
public:
    explicit OwnBuffer(DWORD size) : _data(size) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_INSSBuffer || iid == IID_IUnknown) {
            *object = static_cast<INSSBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetLength(DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        *length = _length;
        return S_OK;
    }
    // The length is how much of the buffer is in use and can never exceed the size fixed at
    // construction; a refused length leaves the old one standing.
    HRESULT SetLength(DWORD length) override
    {
        if (length > _data.size())
            return E_INVALIDARG;
        _length = length;
        return S_OK;
    }
    HRESULT GetMaxLength(DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        *length = static_cast<DWORD>(_data.size());
        return S_OK;
    }
    HRESULT GetBuffer(BYTE** buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = _data.data();
        return S_OK;
    }
    HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override
    {
        if (!buffer || !length)
            return E_POINTER;
        *buffer = _data.data();
        *length = _length;
        return S_OK;
    }

private:
    std::vector<BYTE> _data;
    DWORD _length = 0;
};

// A snapshot of one stream. It holds a copy of the row, so it stays valid after the reader is
// closed or released.
class StreamConfig final : public IWMStreamConfig, public IWMMediaProps {
public:
    explicit StreamConfig(const StreamInfo& info) : _info(info) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Both interfaces derive from IUnknown, so the cast must pick one. IUnknown has to give
        // the same pointer each time, because COM compares it to tell objects apart.
        if (iid == IID_IWMStreamConfig || iid == IID_IUnknown)
            *object = static_cast<IWMStreamConfig*>(this);
        else if (iid == IID_IWMMediaProps)
            *object = static_cast<IWMMediaProps*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override
    {
        // The result of the decrement is kept in a local, because _refs is gone once the object
        // has deleted itself.
        ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetStreamType(GUID* type) override
    {
        if (!type)
            return E_POINTER;
        *type = _info.major;
        return S_OK;
    }
    HRESULT GetType(GUID* type) override { return GetStreamType(type); }
    HRESULT GetStreamNumber(WORD* number) override
    {
        if (!number)
            return E_POINTER;
        *number = _info.number;
        return S_OK;
    }
    HRESULT GetStreamName(char16_t* name, WORD* length) override
    {
        if (!length)
            return E_POINTER;
        // Lengths are in characters and include the terminator: "Video 1" needs 8. A null name
        // asks for that number, and a length of 7 is refused with 8 written back.
        size_t needed = _info.name.size() + 1;
        if (!name) {
            *length = static_cast<WORD>(needed);
            return S_OK;
        }
        if (*length < needed) {
            *length = static_cast<WORD>(needed);
            return ASF_E_BUFFERTOOSMALL;
        }
        std::memcpy(name, _info.name.c_str(), needed * sizeof(char16_t));
        *length = static_cast<WORD>(needed);
        return S_OK;
    }
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override
    {
        if (!size)
            return E_POINTER;
        // Sizes are in bytes and cover the structure plus its format block. Callers normally ask
        // once with a null type, allocate, then ask again.
        DWORD needed = static_cast<DWORD>(_info.mediaType.size());
        if (!type) {
            *size = needed;
            return S_OK;
        }
        if (*size < needed) {
            *size = needed;
            return ASF_E_BUFFERTOOSMALL;
        }
        std::memcpy(type, _info.mediaType.data(), needed);
        // The format block was copied to just behind the structure, so the pointer is aimed into
        // the caller's own buffer. It must be set after the memcpy, which overwrites it with null.
        type->pbFormat = type->cbFormat ? reinterpret_cast<BYTE*>(type + 1) : nullptr;
        *size = needed;
        return S_OK;
    }

private:
    StreamInfo _info;
    std::atomic<ULONG> _refs{1};
};

// A request waiting for the reader thread. It is queued by value, so a Start keeps its own
// position and context even when further calls follow before it is handled.
struct Command {
    enum Kind { Open, Start, Stop, Close } kind;
    QWORD start = 0;
    float rate = 1.0f;
    void* context = nullptr;
};

// Everything the reader thread works with.
struct Core {
    // Guards the queue, the flags, the clock fields and the stream table against the caller's
    // threads. It must not be held while libavformat runs, because Interrupted takes it.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Command> commands;
    // Set once, when the reader is destroyed, and never cleared. The thread then drops what is
    // queued and sends no more statuses.
    bool abort = false;
    // Set by the thread as its last step under the mutex; Queue, OpenStream and the destructor use
    // it to tell a finished thread from a busy one.
    bool exited = false;

    // These pointers are referenced and set by OpenStream before the thread starts, and stay put
    // while it runs until Close releases them. That is why the thread may use them without the
    // lock.
    IStream* stream = nullptr;
    IWMReaderCallback* callback = nullptr;
    IWMReaderCallbackAdvanced* advanced = nullptr;
    void* context = nullptr;

    bool userClock = false;
    // The latest time DeliverTime gave; samples up to and including it may go out.
    QWORD granted = 0;
    // Counts the grants since the last start, so a new grant is noticed even when it repeats the
    // same time.
    uint64_t grantCount = 0;

    // True from a successful open until Close is handled; the queries and Start are refused
    // otherwise.
    bool opened = false;
    std::vector<StreamInfo> streams;
    bool hasDuration = false;
    QWORD duration = 0;

    // Used by the reader thread only.
    bool readFailed = false; // a read of the stream failed since the last start
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;

    ~Core()
    {
        // The format goes first: its I/O context calls into the stream, which must still be
        // referenced while libavformat closes.
        CloseFormat();
        ReleaseCallbacks();
    }

    void ReleaseCallbacks()
    {
        if (advanced)
            advanced->Release();
        if (callback)
            callback->Release();
        if (stream)
            stream->Release();
        // Cleared so that a second call, from OpenStream or the destructor after a Close, releases
        // nothing twice.
        advanced = nullptr;
        callback = nullptr;
        stream = nullptr;
    }

    void CloseFormat()
    {
        // With custom I/O, closing the input leaves the I/O context alone, so it is freed
        // separately below. Both pointers end up null, which makes repeated calls harmless.
        if (format)
            avformat_close_input(&format);
        if (io) {
            // libavformat may have replaced the buffer it was given, so the one to free is the
            // context's current one, not the one OpenFormat allocated.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // The pointer refers into the vector, so it is good only while the mutex is held and the table
    // is unchanged.
    StreamInfo* FindByIndex(int index)
    {
        for (auto& s : streams)
            if (s.index == index)
                return &s;
        return nullptr;
    }
};

// Feeds libavformat from the caller's stream. A short read is fine and is passed on as it is; a
// successful read of zero bytes means the end.
int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    Core* core = static_cast<Core*>(opaque);
    ULONG read = 0;
    HRESULT hr = core->stream->Read(buffer, static_cast<ULONG>(size), &read);
    if (FAILED(hr)) {
        // Remembered here because the demultiplexer may report the failure as an ordinary end of
        // file; Work uses the flag to tell the two apart.
        core->readFailed = true;
        return AVERROR(EIO);
    }
    if (read == 0)
        return AVERROR_EOF;
    return static_cast<int>(std::min<ULONG>(read, static_cast<ULONG>(size)));
}

// Lets libavformat move in the stream or ask for its size. The new position is returned, or a
// negative error code.
int64_t SeekStream(void* opaque, int64_t offset, int whence)
{
    Core* core = static_cast<Core*>(opaque);
    // A size query is not a move: the total size is returned and the position stays where it was.
    if (whence & AVSEEK_SIZE) {
        STATSTG stat{};
        if (FAILED(core->stream->Stat(&stat, STATFLAG_NONAME)))
            return AVERROR(EIO);
        return static_cast<int64_t>(stat.cbSize);
    }
    // The force flag may be combined with the origin and has to be removed before the comparisons
    // below can match.
    whence &= ~AVSEEK_FORCE;
    DWORD origin = whence == SEEK_SET ? STREAM_SEEK_SET : whence == SEEK_CUR ? STREAM_SEEK_CUR
                   : whence == SEEK_END ? STREAM_SEEK_END
                                        : 0xFFFFFFFFu;
    // Negative offsets are valid from the current position or the end, but not from the start. The
    // all-ones value marks an origin that matched none of the three.
    if (origin == 0xFFFFFFFFu || (whence == SEEK_SET && offset < 0))
        return AVERROR(EINVAL);
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULONGLONG position = 0;
    if (FAILED(core->stream->Seek(move, origin, &position)))
        return AVERROR(EIO);
    return static_cast<int64_t>(position);
}

// libavformat may poll this during long operations; 1 tells it to give up. It cannot break into a
// stream Read that is itself blocked.
int Interrupted(void* opaque)
{
    Core* core = static_cast<Core*>(opaque);
    std::lock_guard<std::mutex> lock(core->mutex);
    return core->abort ? 1 : 0;
}

// Converts a stream timestamp to 100-nanosecond units: 1500 in a base of 1/1000 gives 15,000,000.
// A missing or negative time becomes 0, because the result is unsigned.
QWORD ToReferenceTime(int64_t value, AVRational base)
{
    if (value == AV_NOPTS_VALUE || value <= 0)
        return 0;
    return static_cast<QWORD>(av_rescale_q(value, base, AVRational{1, static_cast<int>(UNITS)}));
}

// Reads exactly `size` bytes from the stream; false when it ends sooner.
bool ReadExactly(IStream* stream, BYTE* out, ULONG size)
{
    while (size > 0) {
        ULONG got = 0;
        // A successful read of nothing counts as the end; without that test the loop would never
        // finish.
        if (FAILED(stream->Read(out, size, &got)) || got == 0)
            return false;
        out += got;
        size -= std::min(got, size);
    }
    return true;
}

// Builds the value byte by byte, so it depends on neither alignment nor the machine's byte order:
// 34 12 gives 0x1234. At most 8 bytes fit.
uint64_t GetLE(const BYTE* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// The play duration the file's header gives: the file properties' play
// duration less the preroll (both of the ASF header at the stream's start),
// in 100-nanosecond units; 0 when the header has none. It stands in the
// header even when the data after it is cut short. The stream is put back
// at its start.
QWORD HeaderPlayDuration(IStream* stream)
{
    static const BYTE kHeaderId[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const BYTE kFilePropertiesId[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    // Every object of the header starts with its id and its 64-bit size.
    constexpr uint64_t kObjectHead = 24;
    constexpr uint64_t kFilePropertiesSize = 104;
    QWORD duration = 0;
    // The fixed start of the header: id at 0, total size at 16, object count at 24, and two more
    // bytes before the first object.
    BYTE head[30];
    if (ReadExactly(stream, head, sizeof head) && std::memcmp(head, kHeaderId, 16) == 0) {
        uint64_t left = GetLE(head + 16, 8);
        // The stored size counts the 30 bytes already read, so 5000 leaves 4970. A smaller value
        // than that gives 0 instead of wrapping round to a huge number.
        left = left > sizeof head ? left - sizeof head : 0;
        const uint64_t objects = GetLE(head + 24, 4);
        BYTE object[kFilePropertiesSize];
        // Two limits apply, the stated object count and the bytes left in the header, so a wrong
        // count cannot lead the walk into the data behind it.
        for (uint64_t i = 0; i < objects && left >= kObjectHead; ++i) {
            if (!ReadExactly(stream, object, kObjectHead))
                break;
            const uint64_t size = GetLE(object + 16, 8);
            // An object must at least hold its own head, or the skip below would go backwards, and
            // it must end within the header.
            if (size < kObjectHead || size > left)
                break;
            if (std::memcmp(object, kFilePropertiesId, 16) == 0 && size >= kFilePropertiesSize) {
                // The head is already in the array, so the other 80 bytes are read in behind it
                // and the offsets below count from the object's start.
                if (ReadExactly(stream, object + kObjectHead, ULONG(kFilePropertiesSize - kObjectHead))) {
                    const uint64_t play = GetLE(object + 64, 8);
                    const uint64_t preroll = GetLE(object + 80, 8); // milliseconds
                    // Compared in milliseconds, so neither the product nor the subtraction can
                    // wrap. A play value of 630,000,000 is 63,000 ms; with a preroll of 3000 the
                    // result is 600,000,000, or 60 seconds.
                    if (preroll < play / 10000)
                        duration = play - preroll * 10000;
                }
                break;
            }
            LARGE_INTEGER skip;
            // The 24-byte head has been consumed, so only the rest of the object is skipped.
            skip.QuadPart = static_cast<LONGLONG>(size - kObjectHead);
            if (FAILED(stream->Seek(skip, STREAM_SEEK_CUR, nullptr)))
                break;
            left -= size;
        }
    }
    LARGE_INTEGER start;
    start.QuadPart = 0;
    // Each break above ends up here too. The demultiplexer expects to begin at the header,
    // wherever the walk stopped.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return duration;
}

// Opens the demultiplexer and builds the stream table in locals, publishing it under the mutex at
// the end. On failure it may leave io or format set; Handle calls CloseFormat for that.
HRESULT OpenFormat(Core& core)
{
    // Has to come before the I/O context exists: it moves the stream directly, and libavformat
    // would not know of the change.
    const QWORD headerDuration = HeaderPlayDuration(core.stream);
    // Small reads: about two packets of a typical file at a time.
    constexpr int kBufferSize = 8192;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    if (!buffer)
        return E_OUTOFMEMORY;
    core.io = avio_alloc_context(buffer, kBufferSize, 0, &core, ReadPacket, nullptr, SeekStream);
    if (!core.io) {
        // No context owns the buffer yet, so CloseFormat could not free it.
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    core.format = avformat_alloc_context();
    if (!core.format)
        return E_OUTOFMEMORY;
    core.format->pb = core.io;
    // Tells libavformat that the I/O context belongs to the caller and must not be closed with the
    // format.
    core.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    core.format->interrupt_callback.callback = Interrupted;
    core.format->interrupt_callback.opaque = &core;
    // Only the ASF demultiplexer reads the stream: nothing in the data can
    // choose another format or make it open other files.
    const AVInputFormat* asf = av_find_input_format("asf");
    if (!asf)
        return E_FAIL;
    if (avformat_open_input(&core.format, nullptr, asf, nullptr) < 0) {
        core.format = nullptr; // freed by the failed open
        return NS_E_INVALID_DATA;
    }

    std::vector<StreamInfo> streams;
    // Streams past the first 127 get no row; Work then finds no entry for their packets and drops
    // them.
    for (unsigned i = 0; i < core.format->nb_streams && i < 127; ++i) {
        const AVStream* st = core.format->streams[i];
        StreamInfo info;
        info.index = static_cast<int>(i);
        info.number = static_cast<WORD>(i + 1);
        info.mediaType = BuildMediaType(st, &info.major);
        const AVMediaType kind = st->codecpar->codec_type;
        info.selected = kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO;
        // The number in the name is the stream's own, not a count per kind: a video stream
        // followed by an audio stream gives "Video 1" and "Audio 2".
        const char* label = kind == AVMEDIA_TYPE_VIDEO ? "Video" : kind == AVMEDIA_TYPE_AUDIO ? "Audio" : "Stream";
        std::string name = std::string(label) + " " + std::to_string(info.number);
        info.name.assign(name.begin(), name.end());
        streams.push_back(std::move(info));
    }

    // The largest sample of each stream: one pass over the packets.
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return E_OUTOFMEMORY;
    // Any negative result ends the pass, an error as well as the end. It leaves the demultiplexer
    // away from the start, which is why Start seeks before anything is played.
    while (av_read_frame(core.format, packet) >= 0) {
        for (auto& s : streams)
            if (s.index == packet->stream_index && packet->size > 0)
                s.maxSample = std::max<DWORD>(s.maxSample, static_cast<DWORD>(packet->size));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);

    // Taken only now, since the long pass above must not block callers. The table, the duration
    // and the opened flag become visible together.
    std::lock_guard<std::mutex> lock(core.mutex);
    if (core.abort)
        return E_ABORT;
    core.streams = std::move(streams);
    // The play duration of the header; without one, the longest of the
    // streams' as the demultiplexer estimates them.
    QWORD duration = 0;
    for (unsigned i = 0; i < core.format->nb_streams; ++i) {
        const AVStream* st = core.format->streams[i];
        // Both parts of the time base must be positive for the conversion to make sense. Starting
        // from 0, max keeps the longest stream.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.num > 0 && st->time_base.den > 0)
            duration = std::max(duration, ToReferenceTime(st->duration, st->time_base));
    }
    if (duration == 0 && core.format->duration != AV_NOPTS_VALUE && core.format->duration > 0)
        duration = ToReferenceTime(core.format->duration, AVRational{1, AV_TIME_BASE});
    if (headerDuration != 0)
        duration = headerDuration;
    core.hasDuration = duration > 0;
    core.duration = duration;
    core.opened = true;
    return S_OK;
}

// The loop that runs on the reader's thread. Its own members need no lock, as no other thread sees
// them; whatever it shares goes through the core.
class ReaderThread {
public:
    explicit ReaderThread(std::shared_ptr<Core> core) : _core(std::move(core)) {}

    void Run()
    {
        Core& c = *_core;
        _packet = av_packet_alloc();
        for (;;) {
            Command command{Command::Stop};
            bool haveCommand = false;
            {
                std::unique_lock<std::mutex> lock(c.mutex);
                // Sleeps until there is a command, an abort or a packet that can move on. The
                // predicate is checked again on each wake-up, so one notify_all serves every kind
                // of change.
                c.cv.wait(lock, [&] { return c.abort || !c.commands.empty() || CanWork(); });
                if (c.abort)
                    break;
                // Commands come before packets, so a queued Stop takes effect before the next
                // sample. One is taken per turn, and abort is looked at again in between.
                if (!c.commands.empty()) {
                    command = c.commands.front();
                    c.commands.pop_front();
                    haveCommand = true;
                }
            }
            if (haveCommand) {
                // Runs without the lock, because handling a command sends statuses and may read
                // the stream. False, which Close returns, ends the thread.
                if (!Handle(command))
                    break;
                continue;
            }
            Work();
        }
        av_packet_free(&_packet);
        c.CloseFormat();
    }

private:
    enum State { Idle, Running };

    // Called with the lock held.
    bool CanWork() const
    {
        const Core& c = *_core;
        if (_state != Running)
            return false;
        if (!_pending || !c.userClock)
            return true;
        // With a packet at 6,000,000 and a grant of 5,000,000, the first pass is let through to
        // report the time. After that the thread sleeps until DeliverTime is called again.
        return _pendingTime <= c.granted || _reportedGrant != c.grantCount;
    }

    // Sends a status with the current context. The lock covers only the abort test and is released
    // before the call, so the callback may queue the next command itself.
    void Status(WMT_STATUS status, HRESULT result)
    {
        Core& c = *_core;
        {
            // A reader let go while its thread was busy tells nobody.
            std::lock_guard<std::mutex> lock(c.mutex);
            if (c.abort)
                return;
        }
        if (c.callback)
            c.callback->OnStatus(status, result, WMT_TYPE_DWORD, nullptr, c.context);
    }

    // Releases the held packet's data and forgets it; the packet object itself is kept for the
    // next read.
    void DropPending()
    {
        if (_pending)
            av_packet_unref(_packet);
        _pending = false;
    }

    bool Handle(const Command& command)
    {
        Core& c = *_core;
        switch (command.kind) {
        case Command::Open: {
            HRESULT hr = OpenFormat(c);
            // The thread stays alive after a failed open. Start is refused since opened is still
            // false, and a Close is needed before the same reader can open again.
            if (FAILED(hr))
                c.CloseFormat();
            Status(WMT_OPENED, hr);
            return true;
        }
        case Command::Start: {
            // A packet held from the earlier position must not come out after the seek.
            DropPending();
            if (!c.format) {
                Status(WMT_STARTED, NS_E_INVALID_REQUEST);
                return true;
            }
            // Reference time to libavformat's microseconds: 50,000,000 becomes 5,000,000. The cap
            // keeps the unsigned position within the signed range.
            int64_t target = av_rescale(static_cast<int64_t>(std::min<QWORD>(command.start, INT64_MAX / 2)),
                                        AV_TIME_BASE, UNITS);
            // A position the file cannot seek to plays from the start; what
            // lies before the position reaches the caller as early samples.
            if (av_seek_frame(c.format, -1, target, AVSEEK_FLAG_BACKWARD) < 0 && target > 0)
                av_seek_frame(c.format, -1, 0, AVSEEK_FLAG_BACKWARD);
            c.readFailed = false;
            // One flag per stream: its first sample after each start is marked as a discontinuity.
            _first.assign(c.streams.size(), true);
            _lost.assign(c.streams.size(), false);
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                // Grants from before this point are forgotten, so a user clock has to deliver its
                // times after WMT_STARTED arrives.
                c.granted = 0;
                c.grantCount = 0;
                _reportedGrant = 0;
                _state = Running;
                // From here on, callbacks get the context of this Start in place of the one given
                // to OpenStream.
                c.context = command.context;
            }
            Status(WMT_STARTED, S_OK);
            return true;
        }
        // Answers even when nothing is running. The format stays open, so a later Start can seek
        // and play again.
        case Command::Stop:
            DropPending();
            _state = Idle;
            Status(WMT_STOPPED, S_OK);
            return true;
        case Command::Close:
            DropPending();
            _state = Idle;
            // Closed before the table is cleared and the status is sent, so the source is no
            // longer being read when the caller hears WMT_CLOSED.
            c.CloseFormat();
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                c.opened = false;
                c.streams.clear();
            }
            Status(WMT_CLOSED, S_OK);
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                // Must follow the last status: it drops the references that the status call goes
                // through.
                c.ReleaseCallbacks();
            }
            return false;
        }
        return true;
    }

    // One step of playback: get a packet if none is held, then either wait, report the time
    // reached, or deliver. A held packet survives across calls, so commands can be handled in
    // between.
    void Work()
    {
        Core& c = *_core;
        if (!_pending) {
            int r = av_read_frame(c.format, _packet);
            if (r < 0) {
                // Idle first, so the loop does not read again after the end; another Start is
                // needed to go on.
                _state = Idle;
                // A read error is reported; either way the streams end here.
                // The demultiplexer takes a failed source read for the end.
                if (r == AVERROR_EOF && c.readFailed)
                    r = AVERROR(EIO);
                // An interrupted read is not reported as an error. After any other error WMT_EOF
                // still follows, so a caller can rely on it as the end.
                if (r != AVERROR_EOF && r != AVERROR_EXIT)
                    Status(WMT_ERROR, r == AVERROR(EIO) ? E_FAIL : NS_E_INVALID_DATA);
                Status(WMT_EOF, S_OK);
                return;
            }
            std::lock_guard<std::mutex> lock(c.mutex);
            StreamInfo* info = c.FindByIndex(_packet->stream_index);
            // The choice is made as each packet is read, so a change of the receive setting
            // applies from the next packet, not to the one already held.
            if (!info || !info->selected || !info->receiveSamples || _packet->size <= 0) {
                av_packet_unref(_packet);
                return;
            }
            // The row's number, the allocation choice and its position in _first and _lost are
            // copied under the lock, so that Deliver need not take it.
            _slot = static_cast<size_t>(info - c.streams.data());
            _number = info->number;
            _allocate = info->allocate;
            const AVStream* st = c.format->streams[_packet->stream_index];
            // Falls back to the decoding time when there is no presentation time; with neither,
            // the sample gets time 0 and is due at once.
            int64_t when = _packet->pts != AV_NOPTS_VALUE ? _packet->pts : _packet->dts;
            _pendingTime = ToReferenceTime(when, st->time_base);
            _pending = true;
        }
        QWORD reportTime = 0;
        bool report = false;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            if (c.userClock && _pendingTime > c.granted) {
                // This grant has already been answered, so there is nothing to do until the next
                // one. Without this test OnTime would be called over and over for the same time.
                if (_reportedGrant == c.grantCount)
                    return; // wait for the next grant
                // If several grants came in meanwhile, only the latest is reported.
                _reportedGrant = c.grantCount;
                reportTime = c.granted;
                report = true;
            }
        }
        if (report) {
            if (c.advanced)
                c.advanced->OnTime(reportTime, c.context);
            return;
        }
        Deliver();
        DropPending();
    }

    // Copies the held packet into a buffer and passes it on. Work calls it without the lock,
    // because it calls the caller's code twice: once for the buffer, once with the sample.
    void Deliver()
    {
        Core& c = *_core;
        // A callback without the advanced interface gets statuses but no samples.
        if (!c.advanced || _slot >= _first.size())
            return;
        const size_t slot = _slot;
        const AVStream* st = c.format->streams[_packet->stream_index];
        const DWORD size = static_cast<DWORD>(_packet->size);
        DWORD flags = 0;
        if (_packet->flags & AV_PKT_FLAG_KEY)
            flags |= WM_SF_CLEANPOINT;
        if (_first[slot])
            flags |= WM_SF_DISCONTINUITY;
        if ((_packet->flags & AV_PKT_FLAG_CORRUPT) || _lost[slot])
            flags |= WM_SF_DATALOSS;

        INSSBuffer* buffer = nullptr;
        if (_allocate) {
            // The caller supplies the buffer and is told how many bytes are needed; a failure is
            // treated as a lost sample, and playback goes on.
            HRESULT hr = c.advanced->AllocateForStream(_number, size, &buffer, c.context);
            if (FAILED(hr))
                buffer = nullptr;
        } else {
            buffer = new OwnBuffer(size);
        }
        BYTE* data = nullptr;
        DWORD capacity = 0;
        if (!buffer || FAILED(buffer->GetBuffer(&data)) || FAILED(buffer->GetMaxLength(&capacity)) ||
            capacity < size || !data) {
            // The sample is lost; the next one of the stream says so.
            if (buffer)
                buffer->Release();
            _lost[slot] = true;
            return;
        }
        std::memcpy(data, _packet->data, size);
        // The buffer may be larger than the packet, so the length has to be set for the receiver
        // to know where the data ends.
        buffer->SetLength(size);
        int64_t when = _packet->pts != AV_NOPTS_VALUE ? _packet->pts : _packet->dts;
        QWORD time = ToReferenceTime(when, st->time_base);
        QWORD duration = ToReferenceTime(_packet->duration, st->time_base);
        // Cleared only once the data is in a buffer. If a stream's first sample is lost, the next
        // one carries both the discontinuity and the data loss flag.
        _first[slot] = false;
        _lost[slot] = false;
        c.advanced->OnStreamSample(_number, time, duration, flags, buffer, c.context);
        // Gives up the reader's own reference; a receiver that wants the buffer for longer must
        // have added one.
        buffer->Release();
    }

    std::shared_ptr<Core> _core;
    AVPacket* _packet = nullptr;
    bool _pending = false;
    QWORD _pendingTime = 0;
    uint64_t _reportedGrant = 0;
    State _state = Idle;
    std::vector<bool> _first, _lost;
    // The stream of the pending packet.
    size_t _slot = 0;
    WORD _number = 0;
    bool _allocate = false;
};

// The object the caller holds. Its methods queue commands or read and set shared state under the
// mutex, and never touch the demultiplexer themselves.
class Reader final : public IWMReader, public IWMReaderAdvanced2, public IWMProfile, public IWMHeaderInfo {
public:
    Reader() : _core(std::make_shared<Core>()) {}

    ~Reader() override
    {
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            // Set under the mutex, so the thread cannot miss it between testing its condition and
            // going to sleep.
            _core->abort = true;
            _core->cv.notify_all();
        }
        // Without a thread there is nothing to wait for; the shared core cleans up after itself.
        if (!_thread.joinable())
            return;
        std::unique_lock<std::mutex> lock(_core->mutex);
        // The wait is limited because a blocked source read cannot be interrupted. Once exited is
        // set, the join returns almost at once.
        bool ended = _core->cv.wait_for(lock, std::chrono::milliseconds(kThreadGraceMs), [this] { return _core->exited; });
        lock.unlock();
        if (ended)
            _thread.join();
        else
            _thread.detach(); // it ends by itself once its read returns; the core stays alive for it
    }

    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IWMReader || iid == IID_IUnknown)
            *object = static_cast<IWMReader*>(this);
        else if (iid == IID_IWMReaderAdvanced)
            *object = static_cast<IWMReaderAdvanced*>(this);
        else if (iid == IID_IWMReaderAdvanced2)
            *object = static_cast<IWMReaderAdvanced2*>(this);
        else if (iid == IID_IWMProfile)
            *object = static_cast<IWMProfile*>(this);
        else if (iid == IID_IWMHeaderInfo)
            *object = static_cast<IWMHeaderInfo*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override
    {
        ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // IWMReader
    HRESULT Open(const char16_t*, IWMReaderCallback*, void*) override { return E_NOTIMPL; }
    HRESULT Close() override { return Queue(Command{Command::Close}, true); }
    HRESULT Start(QWORD start, QWORD, float rate, void* context) override
    {
        Command command{Command::Start};
        command.start = start;
        command.rate = rate;
        command.context = context;
        // S_OK means only that the command was queued; the outcome comes as WMT_STARTED.
        return Queue(command, true);
    }
    HRESULT Stop() override { return Queue(Command{Command::Stop}, true); }

    // IWMReaderAdvanced2
    HRESULT OpenStream(IStream* stream, IWMReaderCallback* callback, void* context) override
    {
        if (!stream || !callback)
            return E_INVALIDARG;
        std::unique_lock<std::mutex> lock(_core->mutex);
        // One thread per reader: the earlier one must have finished through Close before another
        // stream can be opened.
        if (_thread.joinable() && !_core->exited)
            return NS_E_INVALID_REQUEST;
        lock.unlock();
        if (_thread.joinable())
            _thread.join();
        lock.lock();
        // Reset before the new thread starts; otherwise Queue would keep refusing commands.
        _core->exited = false;
        _core->ReleaseCallbacks();
        _core->stream = stream;
        stream->AddRef();
        _core->callback = callback;
        callback->AddRef();
        // This interface is optional: when the query fails, advanced stays null, and neither
        // samples nor times are sent.
        IWMReaderCallbackAdvanced* advanced = nullptr;
        if (SUCCEEDED(callback->QueryInterface(IID_IWMReaderCallbackAdvanced, reinterpret_cast<void**>(&advanced))))
            _core->advanced = advanced;
        _core->context = context;
        // Commands queued behind the earlier Close were never handled and must not run on the new
        // stream.
        _core->commands.clear();
        _core->commands.push_back(Command{Command::Open});
        lock.unlock();
        std::shared_ptr<Core> core = _core;
        // Counted before the thread exists, so WMReaderThreadsRunning includes it as soon as this
        // call returns.
        ++g_readerThreads;
        // Captures the core and not this, so a detached thread can outlive the reader.
        _thread = std::thread([core] {
            ReaderThread(core).Run();
            std::lock_guard<std::mutex> lock(core->mutex);
            core->exited = true;
            core->cv.notify_all();
            --g_readerThreads;
        });
        return S_OK;
    }
    HRESULT SetUserProvidedClock(BOOL userClock) override
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        _core->userClock = userClock != FALSE;
        // Switching the clock off makes a waiting packet due, so the thread has to wake up and
        // look again.
        _core->cv.notify_all();
        return S_OK;
    }
    // Lets samples up to the given time go out. When the next one is later, the thread answers
    // with OnTime, which tells the caller to give a new time.
    HRESULT DeliverTime(QWORD time) override
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        if (!_core->userClock)
            return NS_E_INVALID_REQUEST;
        _core->granted = time;
        ++_core->grantCount;
        _core->cv.notify_all();
        return S_OK;
    }
    HRESULT SetReceiveStreamSamples(WORD stream, BOOL receive) override
    {
        return WithStream(stream, [&](StreamInfo& s) { s.receiveSamples = receive != FALSE; });
    }
    HRESULT SetAllocateForStream(WORD stream, BOOL allocate) override
    {
        return WithStream(stream, [&](StreamInfo& s) { s.allocate = allocate != FALSE; });
    }
    HRESULT GetStreamSelected(WORD stream, WMT_STREAM_SELECTION* selection) override
    {
        if (!selection)
            return E_POINTER;
        return WithStream(stream, [&](StreamInfo& s) { *selection = s.selected ? WMT_ON : WMT_OFF; });
    }
    HRESULT GetMaxStreamSampleSize(WORD stream, DWORD* size) override
    {
        if (!size)
            return E_POINTER;
        return WithStream(stream, [&](StreamInfo& s) { *size = s.maxSample; });
    }

    // IWMProfile
    HRESULT GetStreamCount(DWORD* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(_core->mutex);
        if (!_core->opened)
            return NS_E_INVALID_REQUEST;
        *count = static_cast<DWORD>(_core->streams.size());
        return S_OK;
    }
    HRESULT GetStream(DWORD index, IWMStreamConfig** config) override
    {
        if (!config)
            return E_POINTER;
        *config = nullptr;
        std::lock_guard<std::mutex> lock(_core->mutex);
        if (!_core->opened)
            return NS_E_INVALID_REQUEST;
        // The index counts from 0, unlike the stream numbers: index 0 returns the configuration of
        // stream 1.
        if (index >= _core->streams.size())
            return E_INVALIDARG;
        *config = new StreamConfig(_core->streams[index]);
        return S_OK;
    }

    // IWMHeaderInfo
    HRESULT GetAttributeByName(WORD* stream, const char16_t* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                               WORD* length) override
    {
        if (!stream || !name || !type || !length)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(_core->mutex);
        if (!_core->opened)
            return NS_E_INVALID_REQUEST;
        // Answers one attribute, the duration of the whole file, and so only for stream 0; a file
        // without a known duration gets the same not-found result.
        if (*stream != 0 || std::u16string(name) != u"Duration" || !_core->hasDuration)
            return ASF_E_NOTFOUND;
        *type = WMT_TYPE_QWORD;
        // A null value is a size query, answered with 8 bytes.
        if (!value) {
            *length = 8;
            return S_OK;
        }
        if (*length < 8) {
            *length = 8;
            return ASF_E_BUFFERTOOSMALL;
        }
        // Written lowest byte first: 600,000,000, or 0x23C34600, is stored as 00 46 C3 23 and four
        // zero bytes.
        for (int i = 0; i < 8; ++i)
            value[i] = static_cast<BYTE>(_core->duration >> (8 * i));
        *length = 8;
        return S_OK;
    }

private:
    // Finds a stream by number and runs f on its row with the mutex held, so f must not call a
    // method that locks again.
    template <class F>
    HRESULT WithStream(WORD number, F f)
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        if (!_core->opened)
            return NS_E_INVALID_REQUEST;
        for (auto& s : _core->streams)
            if (s.number == number) {
                f(s);
                return S_OK;
            }
        return E_INVALIDARG;
    }

    // Adds a command and wakes the thread; it never waits for the result.
    HRESULT Queue(const Command& command, bool needsThread)
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        // A command without a live thread would never be answered, so it is refused at once.
        if (needsThread && (!_thread.joinable() || _core->exited))
            return NS_E_INVALID_REQUEST;
        // opened is set when the open is handled, so a Start sent right after OpenStream is
        // refused; it has to wait for WMT_OPENED.
        if (command.kind == Command::Start && !_core->opened)
            return NS_E_INVALID_REQUEST;
        _core->commands.push_back(command);
        _core->cv.notify_all();
        return S_OK;
    }

    std::shared_ptr<Core> _core;
    std::thread _thread;
    std::atomic<ULONG> _refs{1};
};

} // namespace

HRESULT WMCreateReader(IUnknown* certificate, DWORD, IWMReader** reader)
{
    if (!reader)
        return E_POINTER;
    *reader = nullptr;
    // Certificates are not supported, so one that is passed is refused instead of being ignored.
    if (certificate)
        return E_INVALIDARG;
    *reader = new Reader();
    return S_OK;
}

// Includes detached threads still stuck in a read, so it can stay above zero after the last reader
// is released.
int WMReaderThreadsRunning()
{
    return g_readerThreads.load();
}
