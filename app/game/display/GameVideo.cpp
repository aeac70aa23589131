// Game::PlayVideo: the game's side of a cut-scene video.
#include <memory>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/Input.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Exception.h"
#include "foundation/Report.h"
#include "foundation/Stream/ByteBuffer.h"
#include "foundation/Stream/FileStreams.h"
#include "media/DirectShowPlayer/BlankGdiWindow.h"
#include "media/DirectShowPlayer/FileSource.h"
#include "media/DirectShowPlayer/MemorySource.h"
#include "media/Sound/SoundManager.h"
#include "platform/core/CodePage.h"
#include "render/device/D3DFramework.h"
#include "scene/GfxIni.h"

namespace {

void ReportFailure(const Orvel::Exception& e)
{
    const StringBase message = e.GetMessage();
    Report(message.GetBegin() ? message.GetBegin() : "", true);
}

} // namespace

bool Game::PlayVideo(const char* npFileName)
{
    const char* name = npFileName ? npFileName : "";

    // 1. The world stands still and goes quiet; whoever plays music next
    //    asks for it.
    Pause(5);
    StopAmbientSounds(-1);
    ambientLastRun = 0;
    SoundManager* sound = theApplication ? theApplication->sound : nullptr;
    if (sound)
        sound->PlayTrack(0, "", SoundCategory::Music, 300000, 2000);

    Orvel::DirectShowPlayer* player = theApplication ? &theApplication->videoPlayer : nullptr;
    BlankGdiWindow blank;
    bool blankUsed = false;
    bool played = false;
    // What the player reads from; it must outlive the player's release.
    std::unique_ptr<Orvel::DataSource> source;
    ByteBuffer bytes;
    try {
        // 2. The playback rectangle: the back buffer's size at the monitor's corner.
        RECT monitor{0, 0, 0, 0};
        GetMonitorRect(monitor, true);
        const RECT rect{monitor.left, monitor.top, monitor.left + LONG(g_PresentParams.BackBufferWidth),
                        monitor.top + LONG(g_PresentParams.BackBufferHeight)};

        // 3. Full screen: a blank window covers the monitor while the game
        //    runs in a window for the video.
        if (!g_Windowed) {
            blank.Create(theApplication ? theApplication->instance : nullptr, monitor.left, monitor.top);
            blankUsed = true;
            ToggleFullscreen();
        }
        const HWND window = blankUsed ? blank.GetWindow() : g_hMainWindow;

        // 4. The file, by the load mode.
        if (player) {
            switch (g_GfxSettings.VideoFileLoadMode) {
            case 0: {
                const std::u16string path = u"Video\\" + CodePageToWide(name);
                player->PlayFile(path.c_str(), window, rect, blankUsed, &blank);
                played = true;
                break;
            }
            case 1: {
                FileReaderWin32 file;
                if (!file.Open(StringBase::Format("Video\\%s", name)))
                    break; // nothing to play, nothing to say
                const DWORD size = file.GetSize();
                bytes = ByteBuffer(size);
                BYTE* data = size ? bytes.GetBuffer(size, false, 0) : nullptr;
                if (size && !data)
                    throw Orvel::InternalError(StringBase::Format("Not enough memory for Video\\%s", name));
                DWORD read = 0;
                if (data && !LHFS::ReadFile(file._handle, data, size, &read))
                    read = 0;
                source = std::make_unique<MemorySource>(data, read);
                player->PlayDataSource(source.get(), window, rect, blankUsed, &blank);
                played = true;
                break;
            }
            case 2:
                source = std::make_unique<FileSource>(StringBase::Format("Video\\%s", name));
                player->PlayDataSource(source.get(), window, rect, blankUsed, &blank);
                played = true;
                break;
            default:
                Report("Unknown video file load mode.");
                break;
            }
        }
    } catch (const Orvel::Exception& e) {
        // 5. Reported; the game goes on as if the video had ended.
        ReportFailure(e);
    }

    // 6. Back to full screen, the keyboard and the cursor to the game.
    if (blankUsed) {
        ToggleFullscreen();
        SetFocus(g_hMainWindow);
        if (theApplication && theApplication->input) {
            const int width = int(g_PresentParams.BackBufferWidth), height = int(g_PresentParams.BackBufferHeight);
            theApplication->input->SetCursorArea(0, 0, width, height);
            theApplication->input->SetCursorPos(width / 2, height / 2);
        }
    }

    // 7. The graph goes before what it read from. A call made while the
    //    player shows another video (refused by the player) leaves that
    //    video's graph alone.
    if (player && Orvel::DirectShowPlayer::PlayingPlayer() != player) {
        try {
            player->Release();
        } catch (const Orvel::Exception& e) {
            ReportFailure(e);
        }
    }
    source.reset();
    bytes.Release();

    // 8. The world runs again; the blank window goes with `blank`.
    Resume(5);
    return played;
}
