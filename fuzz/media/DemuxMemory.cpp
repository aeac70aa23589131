// Arbitrary bytes as a Windows Media file: through a MemorySource and the
// data-source filter into the demultiplexer, which opens them and, when that
// works, plays every stream into a sink at a rate the input's last byte
// picks, seeks while it runs and plays on to a stop position. Every wait is
// bounded, so no input can hang a replay.
#include <chrono>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "media/DirectShowPlayer/DataSourceFilter.h"
#include "media/DirectShowPlayer/MemorySource.h"
#include "media/DirectShowPlayer/WMFDemuxFilter.h"
#include "platform/dshow/FilterGraph.h"
#include "tests/media/VideoTestSink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;

    std::vector<BYTE> bytes(data, data + size);
    MemorySource source(bytes.data(), bytes.size());
    auto* graph = new FilterGraph();
    graph->AddRef();
    HRESULT hr = S_OK;
    auto* sourceFilter = new Orvel::DataSourceFilter(&source, &hr);
    sourceFilter->AddRef();
    auto* demux = new WMFDemuxFilter(nullptr, &hr);
    demux->AddRef();
    demux->SetOperationTimeout(5000);
    graph->AddFilter(sourceFilter, u"source");
    graph->AddFilter(demux, u"demux");

    std::vector<VideoTestSink*> sinks;
    IPin* out = nullptr;
    IPin* in = nullptr;
    sourceFilter->EnumPin(0, &out);
    demux->EnumPin(0, &in);
    if (SUCCEEDED(graph->ConnectDirect(out, in, nullptr))) {
        for (int n = 1; n < demux->GetPinCount(); ++n) {
            auto* sink = new VideoTestSink();
            sink->AddRef();
            sinks.push_back(sink);
            graph->AddFilter(sink, u"sink");
            graph->ConnectDirect(static_cast<CBasePin*>(demux->GetPin(n)), sink->InputPin(), nullptr);
        }
        IMediaSeeking* seeking =
            demux->GetPinCount() > 1 ? static_cast<IMediaSeeking*>(static_cast<WMFOutputPin*>(demux->GetPin(1)))
                                     : nullptr;
        const uint8_t pick = size ? data[size - 1] : 0;
        static const double kRates[] = {1.0, 0.5, 2.0, -1.0, 10.0, 0.0, 1.5, 100.0};
        if (seeking)
            seeking->SetRate(kRates[pick & 7]);
        auto waitAll = [&](int count, int milliseconds) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            for (auto* sink : sinks) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                  std::chrono::steady_clock::now());
                if (left.count() <= 0 || !sink->WaitForEndOfStream(count, static_cast<int>(left.count())))
                    break;
            }
        };
        if (SUCCEEDED(graph->Run())) {
            waitAll(1, 2000);
            if (seeking) {
                // Back into the stream while running, and on to a stop position.
                LONGLONG duration = 0, stop = 0;
                seeking->GetDuration(&duration);
                LONGLONG position = (pick & 8) ? duration / 2 : LONGLONG(pick) * 100000;
                stop = position + 5000000;
                seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, &stop,
                                      (pick & 16) ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
                waitAll(2, 2000);
                position = -LONGLONG(pick) * 10000;
                seeking->SetPositions(&position, AM_SEEKING_RelativePositioning, nullptr, 0);
                waitAll(3, 1000);
            }
        }
        graph->Stop();
    }
    out->Release();
    in->Release();
    graph->Release();
    for (auto* sink : sinks)
        sink->Release();
    demux->Release();
    sourceFilter->Release();
    return 0;
}
