// The source filter RenderFile puts at the head of a graph: reads a Windows
// Media (ASF) file from the disk with libavformat and puts out the
// compressed samples of each audio and video stream on an output pin of its
// own, with the media types the Windows Media reader gives them (the stream's
// four-character code or format tag as subtype, VideoInfo or WaveFormatEx
// blocks). Only the ASF demultiplexer reads the file, through the platform's
// file calls: nothing in the data can choose another format or open other
// files.
//
// One thread, started when the filter leaves the stopped state, reads the
// packets in file order and queues each on its pin's delivery thread; the
// pins' buffers (sized by the stream's largest packet, at most 64 MB a pin)
// set the pace. At the end of the file (or a read error) every
// pin delivers the end of the stream.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/BaseClasses.h"

constexpr GUID CLSID_FileSplitter = {0x6F0C3B55, 0x2E0A, 0x4B8E, {0x9C, 0x51, 0x7D, 0x1B, 0x35, 0xA0, 0x64, 0x11}};

class FileSplitter : public CBaseFilter {
public:
    // Opens the file (a game path: either separator, letter case ignored).
    // *result: S_OK; VFW_E_NOT_FOUND when the file cannot be opened;
    // VFW_E_UNKNOWN_FILE_TYPE when it is no ASF file; VFW_E_UNSUPPORTED_STREAM
    // when it holds no audio or video stream with a known code.
    FileSplitter(const std::string& path, HRESULT* result);
    ~FileSplitter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

private:
    class OutputPin;
    struct Source;

    void ReadLoop();
    void StopReading();

    CCritSec _filterLock;
    std::unique_ptr<Source> _source;
    std::vector<std::unique_ptr<OutputPin>> _pins;
    std::thread _reader;
    std::atomic<bool> _quit{false};
};
