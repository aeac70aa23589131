// Arbitrary bytes as a video file on disk: the file splitter opens them and,
// when that works, every stream it finds goes through its decoder into a
// sink, as fast as the data comes. Every wait is bounded, so no input can
// hang a replay.
#include <chrono>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/dshow/Decoders.h"
#include "platform/dshow/FileSplitter.h"
#include "platform/dshow/FilterGraph.h"
#include "tests/media/VideoTestSink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFile file("playback");
    if (!file.Write(data, size))
        return 0;
    HRESULT hr = S_OK;
    auto* splitter = new FileSplitter(file.Path(), &hr);
    splitter->AddRef();
    if (FAILED(hr)) {
        splitter->Release();
        return 0;
    }
    auto* graph = new FilterGraph();
    graph->AddRef();
    graph->AddFilter(splitter, u"splitter");
    std::vector<IBaseFilter*> filters;
    std::vector<VideoTestSink*> sinks;
    for (int n = 0; n < splitter->GetPinCount(); ++n) {
        CBasePin* out = splitter->GetPin(n);
        CMediaType type;
        const bool video = out->GetMediaType(0, &type) == S_OK && type.majortype == MEDIATYPE_Video;
        TransformFilter* decoder = video ? static_cast<TransformFilter*>(new VideoDecoder())
                                         : static_cast<TransformFilter*>(new AudioDecoder());
        decoder->AddRef();
        filters.push_back(decoder);
        graph->AddFilter(decoder, u"decoder");
        if (FAILED(graph->ConnectDirect(out, decoder->InputPin(), nullptr)))
            continue;
        auto* sink = new VideoTestSink();
        sink->AddRef();
        sinks.push_back(sink);
        graph->AddFilter(sink, u"sink");
        graph->ConnectDirect(decoder->OutputPin(), sink->InputPin(), nullptr);
    }
    if (SUCCEEDED(graph->Run())) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (auto* sink : sinks) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !sink->WaitForEndOfStream(1, static_cast<int>(left.count())))
                break;
        }
    }
    graph->Stop();
    graph->Release();
    for (auto* sink : sinks)
        sink->Release();
    for (auto* filter : filters)
        filter->Release();
    splitter->Release();
    return 0;
}
