// Data sources, the data-source filter's pull pin and the demultiplexer's
// two adapters (the IStream over IAsyncReader and the sample wrapper).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "media/DirectShowPlayer/DataSourceFilter.h"
#include "media/DirectShowPlayer/EncapsulateSample.h"
#include "media/DirectShowPlayer/FileSource.h"
#include "media/DirectShowPlayer/MemorySource.h"
#include "media/DirectShowPlayer/StreamOnAsyncReader.h"
#include "platform/threads/Handle.h"
#include "tests/common/TempFolder.h"

namespace {

// Fills byte i with i * 7 + 1, cut to eight bits, so byte 10 is 71 and byte 40 is 281 - 256 = 25.
// Since 7 is odd, no value repeats within 256 bytes, and a read from a slightly wrong offset shows
// up as a wrong value.
std::vector<BYTE> Bytes(size_t n)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<BYTE>(i * 7 + 1);
    return v;
}

// Counts the calls the asynchronous reader makes on a source.
class CountingSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    // Counts before forwarding, so a seek that MemorySource refuses is counted as well.
    HRESULT Seek(int64_t position) override
    {
        ++seeks;
        return MemorySource::Seek(position);
    }
    HRESULT Read(BYTE* buffer, DWORD count, bool aligned, DWORD* read) override
    {
        ++reads;
        return MemorySource::Read(buffer, count, aligned, read);
    }
    // Lock and Unlock count without forwarding to MemorySource. Equal totals then show that the
    // reader paired its calls.
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    int seeks = 0, reads = 0, locks = 0, unlocks = 0;
};

} // namespace

TEST(VideoMemorySource, SeekAcceptsTheSizeAndRefusesBeyondIt)
{
    auto data = Bytes(100);
    MemorySource source(data.data(), data.size());
    // Starts at -1, a value GetSize can't report for 100 bytes, so the check below proves that it
    // was written.
    int64_t available = -1;
    EXPECT_EQ(source.GetSize(&available), 100);
    EXPECT_EQ(available, 100);
    EXPECT_EQ(source.GetAlignment(), 1u);

    EXPECT_EQ(source.Seek(40), S_OK);
    // S_FALSE is a success code, so SUCCEEDED would not tell a refused seek from an accepted one.
    // The exact value has to be compared.
    EXPECT_EQ(source.Seek(101), S_FALSE);
    EXPECT_EQ(source.Seek(-1), S_FALSE);
    // The refused seeks left the position at 40.
    BYTE b = 0;
    DWORD read = 0;
    EXPECT_EQ(source.Read(&b, 1, false, &read), S_OK);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(b, data[40]);

    // The size itself is a legal position: it is the end, where a read succeeds with no bytes.
    // Presetting read to 99 shows that the source really stores the zero.
    EXPECT_EQ(source.Seek(100), S_OK);
    read = 99;
    EXPECT_EQ(source.Read(&b, 1, false, &read), S_OK);
    EXPECT_EQ(read, 0u);
}

TEST(VideoMemorySource, ReadPastTheEndStopsAtTheEnd)
{
    auto data = Bytes(10);
    MemorySource source(data.data(), data.size());
    ASSERT_EQ(source.Seek(6), S_OK);
    BYTE buffer[16] = {};
    DWORD read = 0;
    // From position 6 of 10, a request for 16 bytes is cut to 4 and still returns S_OK. The next
    // read starts at the end and gives zero bytes, again with S_OK, so callers must look at the
    // count.
    EXPECT_EQ(source.Read(buffer, 16, false, &read), S_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 4), std::vector<BYTE>(data.begin() + 6, data.end()));
    EXPECT_EQ(source.Read(buffer, 16, false, &read), S_OK);
    EXPECT_EQ(read, 0u);
}

TEST(VideoFileSource, MissingFileThrowsTheOpenTagAndLeavesNothingOpen)
{
    // The handle count is compared with its value before the test rather than with zero, as other
    // code in the process may hold handles.
    const size_t before = OpenHandleCount();
    try {
        // A constructor that throws leaves no object, so ~FileSource does not run. Whatever the
        // constructor had opened must be closed by the time the exception leaves it, which the
        // count at the end checks.
        FileSource source(StringBase("Video\\no-such-video-file.wmv"));
        FAIL() << "no exception";
    } catch (const Orvel::InternalError& e) {
        EXPECT_STREQ(e.GetMessage().GetBegin(), "fs-ctor-cf(2)");
    }
    EXPECT_EQ(OpenHandleCount(), before);
}

TEST(VideoFileSource, ReadsALooseFileAndClosesItOnce)
{
    testkit::TempFolder folder("videosrc", true);
    ASSERT_FALSE(folder.path.empty());
    std::string path = folder / "clip.bin";
    auto data = Bytes(5000);
    ASSERT_TRUE(testkit::WriteFileBytes(path, data));

    // Taken after the file is written, so that the count covers FileSource alone. The inner block
    // ends the source's life before the second count.
    const size_t before = OpenHandleCount();
    {
        FileSource source(StringBase(path.c_str()));
        int64_t available = 0;
        EXPECT_EQ(source.GetSize(&available), 5000);
        EXPECT_EQ(available, 5000);
        EXPECT_EQ(source.Seek(5000), S_OK);
        EXPECT_EQ(source.Seek(5001), S_FALSE);
        EXPECT_EQ(source.Seek(-3), S_FALSE);
        // Ten bytes before the end of 5000: the request for 32 is cut to 10, as with the memory
        // source.
        ASSERT_EQ(source.Seek(4990), S_OK);
        BYTE buffer[32] = {};
        DWORD read = 0;
        EXPECT_EQ(source.Read(buffer, 32, false, &read), S_OK);
        EXPECT_EQ(read, 10u);
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 10), std::vector<BYTE>(data.end() - 10, data.end()));
    }
    EXPECT_EQ(OpenHandleCount(), before);
}

TEST(VideoDataSourceFilter, SyncReadSeeksBeforeReadingAndStopsAtTheEnd)
{
    auto data = Bytes(64);
    CountingSource source(data.data(), data.size());
    HRESULT hr = S_OK;
    // COM objects live by their reference count, so the filter is made with new and held with
    // AddRef. The source is an ordinary local and has to outlive the filter, which is released at
    // the end of the test.
    auto* filter = new Orvel::DataSourceFilter(&source, &hr);
    filter->AddRef();
    ASSERT_EQ(hr, S_OK);

    IPin* pin = nullptr;
    // EnumPin hands out a reference that the test must release. Index 1 gives S_FALSE because the
    // filter has a single pin.
    ASSERT_EQ(filter->EnumPin(0, &pin), S_OK);
    IPin* none = nullptr;
    EXPECT_EQ(filter->EnumPin(1, &none), S_FALSE);
    IAsyncReader* reader = nullptr;
    ASSERT_EQ(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)), S_OK);
    IAMovieSetup* setup = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
    EXPECT_EQ(setup->Register(), S_OK);
    EXPECT_EQ(setup->Unregister(), S_OK);
    setup->Release();

    LONGLONG total = 0, available = 0;
    EXPECT_EQ(reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 64);

    BYTE buffer[16] = {};
    // Reads bytes 10 to 25. SyncRead carries its own position, so each call has to seek the source
    // first.
    EXPECT_EQ(reader->SyncRead(10, 16, buffer), S_OK);
    EXPECT_EQ(buffer[0], data[10]);
    EXPECT_EQ(reader->SyncRead(60, 16, buffer), S_FALSE); // 4 bytes, then the end
    EXPECT_EQ(buffer[3], data[63]);

    // Position 65 lies beyond the 64 bytes, so Seek answers S_FALSE and SyncRead must stop there.
    // Reading on would deliver bytes from the old position.
    const int readsBefore = source.reads;
    EXPECT_EQ(reader->SyncRead(65, 4, buffer), S_FALSE); // the seek is refused: no read
    EXPECT_EQ(source.reads, readsBefore);
    EXPECT_EQ(source.locks, source.unlocks);
    // One lock for each of the three SyncRead calls, the refused one included. Length takes none.
    EXPECT_EQ(source.locks, 3);

    // The pin announces a stream of any subtype.
    CMediaType announced;
    EXPECT_EQ(pin->EnumMediaType(0, &announced), S_OK);
    EXPECT_TRUE(announced.majortype == MEDIATYPE_Stream);
    EXPECT_TRUE(announced.subtype == GUID_NULL);
    // The announced GUID_NULL subtype acts as a wildcard: a stream of subtype Asf is accepted,
    // while another major type is turned down with S_FALSE rather than a failure code.
    CMediaType asf(MEDIATYPE_Stream, MEDIASUBTYPE_Asf);
    EXPECT_EQ(pin->QueryAccept(&asf), S_OK);
    CMediaType video(MEDIATYPE_Video, GUID_NULL);
    EXPECT_EQ(pin->QueryAccept(&video), S_FALSE);

    reader->Release();
    pin->Release();
    filter->Release();
}

TEST(VideoStreamOnAsyncReader, ReadsSeeksAndStatsThroughTheReader)
{
    auto data = Bytes(100);
    MemorySource source(data.data(), data.size());
    HRESULT hr = S_OK;
    auto* filter = new Orvel::DataSourceFilter(&source, &hr);
    filter->AddRef();
    IPin* pin = nullptr;
    filter->EnumPin(0, &pin);
    IAsyncReader* reader = nullptr;
    pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));

    auto* stream = new StreamOnAsyncReader(reader, 0);
    stream->AddRef();
    BYTE buffer[64] = {};
    ULONG read = 0;
    // The stream keeps its own position: the first read takes bytes 0 to 63, the second starts at
    // 64.
    EXPECT_EQ(stream->Read(buffer, 64, &read), S_OK);
    EXPECT_EQ(read, 64u);
    EXPECT_EQ(stream->Read(buffer, 64, &read), S_OK); // cut to the 36 left
    EXPECT_EQ(read, 36u);
    EXPECT_EQ(buffer[35], data[99]);
    EXPECT_EQ(stream->Read(buffer, 64, &read), S_OK); // at the end
    EXPECT_EQ(read, 0u);

    LARGE_INTEGER move;
    // Seeks are relative to the chosen origin: 100 - 10 = 90 from the end, then 90 + 5 = 95 from
    // the current position.
    move.QuadPart = -10;
    ULONGLONG position = 0;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, 90u);
    move.QuadPart = 5;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 95u);
    // The origins are 0, 1 and 2 (set, current, end), so 7 is refused.
    EXPECT_EQ(stream->Seek(move, 7, &position), E_INVALIDARG);
    // Before the start nothing is read and the failure is reported.
    move.QuadPart = -4;
    // The seek to -4 itself succeeds, and a null result pointer is allowed. The bad position comes
    // to light in the read.
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_TRUE(FAILED(stream->Read(buffer, 4, &read)));
    EXPECT_EQ(read, 0u);

    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize, 100u);

    // Moves back to a valid position first, because the clone starts where the original stands:
    // its first byte must be byte 50.
    move.QuadPart = 50;
    stream->Seek(move, STREAM_SEEK_SET, nullptr);
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Read(buffer, 1, &read), S_OK);
    EXPECT_EQ(buffer[0], data[50]);
    EXPECT_EQ(stream->Read(nullptr, 1, nullptr), E_POINTER);
    ISequentialStream* sequential = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&sequential)), S_OK);
    sequential->Release();
    EXPECT_EQ(stream->Write(buffer, 1, &read), E_NOTIMPL);

    // The stream and its clone go before the reader, pin and filter they work through, and the
    // source goes last, when the test returns.
    clone->Release();
    stream->Release();
    reader->Release();
    pin->Release();
    filter->Release();
}

TEST(VideoEncapsulateSample, WrapsASampleUntilDetached)
{
    auto* allocator = new CMemAllocator();
    allocator->AddRef();
    ALLOCATOR_PROPERTIES request, actual;
    // A single buffer of 256 bytes, so Outstanding below can be 1 or 0. The sizes must be set
    // before Commit, and GetBuffer needs a committed allocator.
    request.cBuffers = 1;
    request.cbBuffer = 256;
    request.cbAlign = 1;
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);

    auto* wrapper = new EncapsulateSample(sample);
    INSSBuffer* buffer = nullptr;
    // This query takes the wrapper's first reference, which buffer then holds.
    ASSERT_EQ(wrapper->NonDelegatingQueryInterface(IID_INSSBuffer, reinterpret_cast<void**>(&buffer)), S_OK);
    sample->Release(); // the wrapper holds the only reference now

    DWORD length = 0;
    EXPECT_EQ(buffer->GetLength(&length), S_OK);
    EXPECT_EQ(length, 256u); // the whole buffer at first
    // Changes the used length and leaves the capacity at 256. A length of 257 is refused further
    // down.
    EXPECT_EQ(buffer->SetLength(10), S_OK);
    EXPECT_EQ(buffer->GetMaxLength(&length), S_OK);
    EXPECT_EQ(length, 256u);
    BYTE* data = nullptr;
    EXPECT_EQ(buffer->GetBufferAndLength(&data, &length), S_OK);
    EXPECT_EQ(length, 10u);
    EXPECT_NE(data, nullptr);
    EXPECT_TRUE(FAILED(buffer->SetLength(257)));

    IEncapsulatedAccess* access = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IEncapsulatedAccess, reinterpret_cast<void**>(&access)), S_OK);
    IMediaSample* detached = nullptr;
    // Detaching passes the wrapper's reference on to the caller, so the test must release the
    // sample itself. From here on the wrapper has no sample and its buffer calls answer
    // E_NOINTERFACE.
    EXPECT_EQ(access->DetachSample(&detached), S_OK);
    EXPECT_EQ(detached, sample);
    EXPECT_EQ(buffer->GetLength(&length), E_NOINTERFACE);
    EXPECT_EQ(buffer->GetBuffer(&data), E_NOINTERFACE);
    access->Release();
    buffer->Release(); // the wrapper goes; the sample stays with us
    // The length set through the wrapper was stored in the sample, so it survives the wrapper.
    EXPECT_EQ(detached->GetActualDataLength(), 10);
    EXPECT_EQ(allocator->Outstanding(), 1);
    // The last reference: the sample returns to the allocator, which can then be decommitted with
    // nothing outstanding.
    detached->Release();
    EXPECT_EQ(allocator->Outstanding(), 0);
    allocator->Decommit();
    allocator->Release();
}
