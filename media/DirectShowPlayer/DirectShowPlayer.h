// The video player of the cut-scenes: builds a playback graph for a file on
// disk (the graph chooses its filters) or for the bytes of a data source
// (our data-source filter and Windows Media demultiplexer, then decoders and
// renderers), shows the video in a window and plays it modally: Play returns
// when the video has ended or the user stopped it (space, closing the
// window, or closing the video window), running the thread's messages
// meanwhile with the playback window's procedure replaced.
//
// At most one player of the process plays at a time. Every failure throws an
// Orvel::InternalError whose message is a "orvel-dsp-..." tag (the failing
// result in lower-case hexadecimal in parentheses); Play turns those of its
// steps into an Orvel::Exception with the same message after putting the
// window procedure back and giving up the playing slot. The caller calls
// Release after every Play, also after a failed one.
#pragma once

#include <atomic>

#include "platform/window/Window.h"

struct IGraphBuilder;
struct IMediaControl;
struct IMediaEventEx;
struct IVideoWindow;
class WMFDemuxFilter;

namespace Orvel {

class DataSource;
class DataSourceFilter;

class DirectShowPlayer {
public:
    // Told what happens to the playback; the bodies do nothing.
    class Observer {
    public:
        virtual void OnPlaybackStarted() {}
        // The user stopped the video (a key, closing a window, a user abort).
        virtual void OnPlaybackStopped() {}
        virtual void OnPlaybackComplete() {}

    protected:
        ~Observer() = default;
    };

    // The message the graph posts to the playback window for its events.
    static constexpr UINT kGraphNotify = WM_APP + 0x141;

    DirectShowPlayer();
    // Releases the graph; a failure there is a broken invariant.
    ~DirectShowPlayer();
    DirectShowPlayer(const DirectShowPlayer&) = delete;
    DirectShowPlayer& operator=(const DirectShowPlayer&) = delete;

    void PlayFile(const char16_t* npFileName, HWND window, RECT rect, bool fullScreen, Observer* npObserver);
    // The source stays the caller's and must live until Release has run.
    void PlayDataSource(DataSource* npSource, HWND window, RECT rect, bool fullScreen, Observer* npObserver);
    // Exactly one of the file name and the source is given. The rectangle is
    // applied when left < right and top < bottom.
    void Play(const char16_t* npFileName, DataSource* npSource, HWND window, RECT rect, bool fullScreen,
              Observer* npObserver);
    // Lets the filters and the graph go.
    void Release();
    // Pauses a running graph (the game never does).
    void Pause();

    bool IsPlaying() const { return _playing; }
    // The player that plays now, or null.
    static DirectShowPlayer* PlayingPlayer() { return s_playingPlayer.load(); }

private:
    void Init();
    void SetMediaFile(const char16_t* npFileName);
    void SetMediaDataSource(DataSource* npSource);
    void InitFilters(DataSource* npSource);
    void ReleaseFilters();
    void SetRect(RECT rect);
    void SetMessageDrain(HWND window);
    void SetNotifyWindow(HWND window);
    void SetParentWindow(HWND window, bool child);
    void SetFullScreen(bool on);
    void AdjustWindowStyle(long add, long remove);
    void AdjustWindowStyleEx(long add, long remove);
    void Run();
    void Stop();
    static LRESULT PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The graph's notification: reads every waiting event.
    void HandleGraphEvents();
    // The user stopped the video.
    void StopByUser();

    IGraphBuilder* _graphBuilder = nullptr;
    IMediaControl* _mediaControl = nullptr;
    IMediaEventEx* _mediaEvent = nullptr;
    IVideoWindow* _videoWindow = nullptr;
    bool _playing = false;
    Observer* _observer = nullptr;
    DataSourceFilter* _sourceFilter = nullptr;
    WMFDemuxFilter* _demux = nullptr;

    static std::atomic<DirectShowPlayer*> s_playingPlayer;
};

} // namespace Orvel
