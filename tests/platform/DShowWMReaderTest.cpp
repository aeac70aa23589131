// The Windows Media reader over libavformat, driven directly: status
// handshakes, the streams of a profile, and delivery paced by a
// user-provided clock. The fixture is made with the ffmpeg command line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wmreader/WMReader.h"
#include "tests/common/Ffmpeg.h"

namespace {

// Two seconds of video and audio. The ffmpeg command is installed with the
// project's dependencies: without it the tests fail.
std::vector<BYTE> MakeFixture()
{
    // The picture is the first input, so the tests can expect video as stream 1 and sound as
    // stream 2. Two seconds at ten frames a second give 20 frames.
    return testkit::FfmpegBytes("clip.wmv", "-f lavfi -i testsrc=size=32x24:rate=10 -f lavfi -i sine=sample_rate=22050 "
                                            "-t 2 -c:v wmv2 -c:a wmav2 -b:a 32k -ac 1");
}

const std::vector<BYTE>& Fixture()
{
    // Made on the first call and kept for the rest of the run, so ffmpeg is started only once. The
    // bytes are empty if the command failed, which the tests check before they use them.
    static std::vector<BYTE> bytes = MakeFixture();
    return bytes;
}

// A read-only stream over bytes in memory. Read, Seek and Stat do real work; the writing, copying,
// locking and cloning calls answer E_NOTIMPL.
class MemoryStream : public IStream {
public:
    explicit MemoryStream(std::vector<BYTE> bytes) : _bytes(std::move(bytes)) {}
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override { return --_refs; } // lives on the test's stack
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        // At or past the end n is 0, which also keeps the unsigned subtraction from wrapping. At
        // position 990 of 1000 a request for 64 bytes gives 10, and the next one gives none.
        size_t n = _position >= _bytes.size() ? 0 : std::min<size_t>(count, _bytes.size() - _position);
        // The data pointer of an empty vector may be null, and memcpy must not be given that even
        // for zero bytes.
        if (n)
            std::memcpy(buffer, _bytes.data() + _position, n);
        _position += n;
        *read = static_cast<ULONG>(n);
        // The end of the data is not an error here: the caller learns of it from the number of
        // bytes read.
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULONGLONG* position) override
    {
        // An origin other than the start or the current position counts from the end, so a move of
        // -10 in 1000 bytes leads to 990.
        int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? int64_t(_position)
                                                                                  : int64_t(_bytes.size());
        _position = static_cast<size_t>(base + move.QuadPart);
        // The caller may pass null when it does not want to know the new position.
        if (position)
            *position = _position;
        return S_OK;
    }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        // Only the size is filled in, and every other field reads as zero.
        std::memset(stat, 0, sizeof *stat);
        stat->cbSize = _bytes.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
    // Lets a test check that the reader has given back every reference; the count never deletes
    // the object.
    ULONG Refs() const { return _refs; }

private:
    std::vector<BYTE> _bytes;
    size_t _position = 0;
    ULONG _refs = 0;
};

// Records every callback; answers OnTime by itself when asked to.
class Recorder : public IWMReaderCallback, public IWMReaderCallbackAdvanced {
public:
    // Plain values taken during the callback. The buffer itself is not kept, so no reference to it
    // is needed.
    struct Sample {
        WORD stream;
        QWORD time;
        DWORD flags;
        DWORD length;
    };

    // Both bases bring their own IUnknown, so each interface needs the cast to its own base.
    // IUnknown is answered through the same base every time, as COM requires for comparing
    // identities.
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (iid == IID_IWMReaderCallbackAdvanced) {
            *object = static_cast<IWMReaderCallbackAdvanced*>(this);
            return S_OK;
        }
        if (iid == IID_IWMReaderCallback || iid == IID_IWMStatusCallback || iid == IID_IUnknown) {
            *object = static_cast<IWMReaderCallback*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the recorder lives on the test's stack. It must therefore
    // outlive the reader's use of it, as no reference can keep it alive.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE, BYTE*, void*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Statuses are only added, never removed, so a test may ask for one after it has already
        // arrived.
        statuses.push_back({status, result});
        cv.notify_all();
        return S_OK;
    }
    // The tests switch every stream to stream samples, so what they count arrives in
    // OnStreamSample.
    HRESULT OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override { return S_OK; }
    HRESULT OnStreamSample(WORD stream, QWORD time, QWORD, DWORD flags, INSSBuffer* buffer, void*) override
    {
        // The length is read before the lock is taken, so the mutex is held only for the lists.
        DWORD length = 0;
        buffer->GetLength(&length);
        std::lock_guard<std::mutex> lock(mutex);
        // Nobody is woken for a sample: the tests wait for a time or a status and look at the
        // samples afterwards.
        samples.push_back({stream, time, flags, length});
        return S_OK;
    }
    HRESULT OnTime(QWORD time, void*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The time is only recorded and no further time is granted from here; the test itself
        // calls DeliverTime for that.
        times.push_back(time);
        cv.notify_all();
        return S_OK;
    }
    HRESULT OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) override { return S_OK; }
    HRESULT OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) override { return S_OK; }
    HRESULT AllocateForStream(WORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }
    HRESULT AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }

    // Waits for a status; its result, or S_FALSE - 2 when it did not come.
    HRESULT WaitFor(WMT_STATUS status, int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // This value differs from S_OK, so a status that does not come in time fails a comparison
        // with S_OK.
        HRESULT found = -2;
        // The condition is tested under the lock before any waiting, so a status that came before
        // the call is found at once and no wake-up is lost.
        cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (auto& s : statuses)
                if (s.first == status) {
                    // The first entry of the kind wins, so a second wait for the same status on
                    // one recorder would return the old result again.
                    found = s.second;
                    return true;
                }
            return false;
        });
        return found;
    }
    bool WaitForTimes(size_t count, int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return times.size() >= count; });
    }

    // Guards the three lists below. The callbacks lock it to add, and the tests lock it when they
    // read the lists directly.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<WMT_STATUS, HRESULT>> statuses;
    std::vector<Sample> samples;
    std::vector<QWORD> times;
};

} // namespace

TEST(DShowWMReader, RefusesWorkBeforeAnOpenAndReportsAFailedOne)
{
    IWMReader* reader = nullptr;
    // The first argument must be null. The 1 is no real object, so it has to be refused without
    // being used as a pointer.
    EXPECT_EQ(WMCreateReader(reinterpret_cast<IUnknown*>(1), 0, &reader), E_INVALIDARG);
    ASSERT_EQ(WMCreateReader(nullptr, 0, &reader), S_OK);
    IWMReaderAdvanced2* advanced = nullptr;
    IWMProfile* profile = nullptr;
    // Each query adds a reference to the reader, so each interface pointer has its own Release at
    // the end.
    ASSERT_EQ(reader->QueryInterface(IID_IWMReaderAdvanced2, reinterpret_cast<void**>(&advanced)), S_OK);
    ASSERT_EQ(reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(&profile)), S_OK);
    DWORD count = 0;
    EXPECT_EQ(profile->GetStreamCount(&count), NS_E_INVALID_REQUEST);
    EXPECT_EQ(reader->Start(0, 0, 1.0f, nullptr), NS_E_INVALID_REQUEST);
    // Without an open there is nothing to close, so this is refused too; after the failed open
    // below, Close is accepted.
    EXPECT_EQ(reader->Close(), NS_E_INVALID_REQUEST);

    MemoryStream garbage(std::vector<BYTE>(1000, 0x5A));
    Recorder recorder;
    // S_OK only means that the request was taken. Whether the stream could be read comes later, as
    // the result sent with WMT_OPENED.
    ASSERT_EQ(advanced->OpenStream(&garbage, &recorder, nullptr), S_OK);
    HRESULT opened = recorder.WaitFor(WMT_OPENED);
    EXPECT_TRUE(FAILED(opened)) << std::hex << opened;
    // A failed open leaves the profile as unusable as it was before.
    EXPECT_EQ(profile->GetStreamCount(&count), NS_E_INVALID_REQUEST);
    ASSERT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(recorder.WaitFor(WMT_CLOSED), S_OK);

    profile->Release();
    advanced->Release();
    reader->Release();
    EXPECT_EQ(garbage.Refs(), 0u); // the reader let go of the stream
}

TEST(DShowWMReader, DeliversOnlyUpToTheGrantedTime)
{
    ASSERT_FALSE(Fixture().empty()) << "the ffmpeg command could not make the fixture";
    // The stream and the recorder are locals of the test, so the reader has to be closed and
    // released before they go out of scope.
    MemoryStream stream(Fixture());
    Recorder recorder;
    IWMReader* reader = nullptr;
    ASSERT_EQ(WMCreateReader(nullptr, 0, &reader), S_OK);
    IWMReaderAdvanced2* advanced = nullptr;
    IWMProfile* profile = nullptr;
    IWMHeaderInfo* header = nullptr;
    reader->QueryInterface(IID_IWMReaderAdvanced2, reinterpret_cast<void**>(&advanced));
    reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(&profile));
    reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&header));
    ASSERT_EQ(advanced->OpenStream(&stream, &recorder, nullptr), S_OK);
    ASSERT_EQ(recorder.WaitFor(WMT_OPENED), S_OK);

    DWORD count = 0;
    ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
    ASSERT_EQ(count, 2u);
    for (DWORD i = 0; i < count; ++i) {
        IWMStreamConfig* config = nullptr;
        ASSERT_EQ(profile->GetStream(i, &config), S_OK);
        WORD number = 0;
        config->GetStreamNumber(&number);
        // GetStream counts from 0 but stream numbers count from 1, so index 0 has number 1.
        EXPECT_EQ(number, i + 1);
        WMT_STREAM_SELECTION selection = WMT_OFF;
        EXPECT_EQ(advanced->GetStreamSelected(number, &selection), S_OK);
        EXPECT_EQ(selection, WMT_ON);
        IWMMediaProps* props = nullptr;
        ASSERT_EQ(config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props)), S_OK);
        DWORD size = 0;
        // Called without a buffer, GetMediaType only tells the size it needs; the later call fills
        // the block.
        ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
        // Words of 64 bits give the structure with its pointer the alignment it needs. The size is
        // rounded up: 90 bytes would take 12 words, or 96 bytes.
        std::vector<uint64_t> storage((size + 7) / 8);
        auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
        // A separate variable, because the call takes the size by address and the right value is
        // still needed for the next call.
        DWORD small = sizeof(WM_MEDIA_TYPE) - 1;
        EXPECT_EQ(props->GetMediaType(type, &small), ASF_E_BUFFERTOOSMALL);
        ASSERT_EQ(props->GetMediaType(type, &size), S_OK);
        EXPECT_TRUE(type->majortype == (i == 0 ? MEDIATYPE_Video : MEDIATYPE_Audio));
        // The format block lies directly behind the structure in the same storage, so it needs no
        // freeing of its own and lives as long as the vector.
        EXPECT_EQ(type->pbFormat, reinterpret_cast<BYTE*>(type + 1));
        props->Release();
        config->Release();
        // Set for each stream before Start, so that the samples come to OnStreamSample from the
        // first one on.
        EXPECT_EQ(advanced->SetReceiveStreamSamples(number, TRUE), S_OK);
    }
    EXPECT_EQ(advanced->SetReceiveStreamSamples(9, TRUE), E_INVALIDARG);

    WORD streamNumber = 0;
    WMT_ATTR_DATATYPE attrType;
    BYTE value[8];
    // On the way in this is the room in the value buffer, and 8 bytes are just enough for a QWORD.
    WORD length = 8;
    ASSERT_EQ(header->GetAttributeByName(&streamNumber, u"Duration", &attrType, value, &length), S_OK);
    EXPECT_EQ(attrType, WMT_TYPE_QWORD);
    EXPECT_EQ(header->GetAttributeByName(&streamNumber, u"Title", &attrType, value, &length), ASF_E_NOTFOUND);

    // From here on the reader follows the times granted by DeliverTime instead of a clock of its
    // own, so the test decides how far it may go.
    ASSERT_EQ(advanced->SetUserProvidedClock(TRUE), S_OK);
    ASSERT_EQ(reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_EQ(recorder.WaitFor(WMT_STARTED), S_OK);
    ASSERT_EQ(advanced->DeliverTime(UNITS / 2), S_OK);
    // OnTime tells that the grant is used up, so the samples that belong to it are already in the
    // list when this returns.
    ASSERT_TRUE(recorder.WaitForTimes(1));
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // UNITS / 2 is 5,000,000 steps of 100 ns, half a second, and OnTime repeats the value that
        // was granted.
        EXPECT_EQ(recorder.times[0], QWORD(UNITS / 2));
        ASSERT_FALSE(recorder.samples.empty());
        for (auto& s : recorder.samples)
            EXPECT_LE(s.time, QWORD(UNITS / 2));
        // Each stream's first sample after the start is marked.
        EXPECT_TRUE(recorder.samples[0].flags & WM_SF_DISCONTINUITY);
        EXPECT_TRUE(recorder.samples[0].flags & WM_SF_CLEANPOINT);
    }
    // 100 seconds are far more than the two of the clip, so delivery must stop at the end of the
    // file and not at the limit.
    ASSERT_EQ(advanced->DeliverTime(100 * UNITS), S_OK);
    EXPECT_EQ(recorder.WaitFor(WMT_EOF), S_OK);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        int video = 0;
        for (auto& s : recorder.samples) {
            video += s.stream == 1;
            EXPECT_GT(s.length, 0u);
        }
        // The clip has 20 frames of video, and one may be missing.
        EXPECT_GE(video, 19);
        EXPECT_EQ(recorder.times.size(), 1u); // the end came before the second grant ran out
    }

    // Stop and Close are only requests as well, so each is followed by a wait for its status
    // before the next step.
    ASSERT_EQ(reader->Stop(), S_OK);
    EXPECT_EQ(recorder.WaitFor(WMT_STOPPED), S_OK);
    ASSERT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(recorder.WaitFor(WMT_CLOSED), S_OK);
    header->Release();
    profile->Release();
    advanced->Release();
    reader->Release();
    // Checked after the last Release, since only then must the reader have given back every
    // reference.
    EXPECT_EQ(stream.Refs(), 0u);
}

// The duration a reader reports for a stream: the header's "Duration".
QWORD ReportedDuration(std::vector<BYTE> bytes)
{
    MemoryStream stream(std::move(bytes));
    Recorder recorder;
    IWMReader* reader = nullptr;
    EXPECT_EQ(WMCreateReader(nullptr, 0, &reader), S_OK);
    IWMReaderAdvanced2* advanced = nullptr;
    IWMHeaderInfo* header = nullptr;
    reader->QueryInterface(IID_IWMReaderAdvanced2, reinterpret_cast<void**>(&advanced));
    reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&header));
    // Stays 0 when the open or the query fails, which the lower bound in the test then rejects.
    QWORD duration = 0;
    if (advanced->OpenStream(&stream, &recorder, nullptr) == S_OK && recorder.WaitFor(WMT_OPENED) == S_OK) {
        WORD streamNumber = 0;
        WMT_ATTR_DATATYPE type;
        BYTE value[8] = {};
        WORD length = 8;
        // The value is put together from its lowest byte up. A duration of 20,000,000 is
        // 0x01312D00 and arrives as the bytes 00, 2D, 31, 01 and four zeros.
        if (header->GetAttributeByName(&streamNumber, u"Duration", &type, value, &length) == S_OK)
            for (int i = 0; i < 8; ++i)
                duration |= QWORD(value[i]) << (8 * i);
    }
    reader->Close();
    header->Release();
    advanced->Release();
    reader->Release();
    return duration;
}

TEST(DShowWMReader, ACutShortFileKeepsTheDurationOfItsHeader)
{
    ASSERT_FALSE(Fixture().empty()) << "the ffmpeg command could not make the fixture";
    const QWORD whole = ReportedDuration(Fixture());
    // The bounds are 1.9 and 2.1 seconds around the two seconds of the clip, as the coded streams
    // need not end exactly there.
    EXPECT_GT(whole, QWORD(19 * UNITS / 10));
    EXPECT_LT(whole, QWORD(21 * UNITS / 10));
    // Cut in the middle of its data: the header still gives the play time.
    std::vector<BYTE> cut(Fixture().begin(), Fixture().begin() + ptrdiff_t(Fixture().size() / 2));
    // Must equal the full duration exactly. A value worked out from the data that is left would be
    // nearer to one second.
    EXPECT_EQ(ReportedDuration(cut), whole);
}
