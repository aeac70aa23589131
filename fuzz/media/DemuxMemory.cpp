// Arbitrary bytes as a Windows Media file: through a MemorySource and the
// data-source filter into the demultiplexer, which opens them and, when that
// works, plays every stream into a sink. Every wait is bounded, so no input
// can hang a replay.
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
        if (SUCCEEDED(graph->Run())) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            for (auto* sink : sinks) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                  std::chrono::steady_clock::now());
                if (left.count() <= 0 || !sink->WaitForEndOfStream(1, static_cast<int>(left.count())))
                    break;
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
