// Fuzz target: arbitrary bytes opened as an Ogg Vorbis stream by the sound
// layer, played into the ring (looping or not), sought and played again.
// The mixer runs offline, so nothing depends on time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/Sound/TrwSoundLL.h"
#include "platform/dsound/DSound.h"
#include "fuzz/FuzzSupport.h"

namespace {

TrwSoundLL* Layer()
{
    static TrwSoundLL* layer = [] {
        fuzz::GameFolder::Path();
        DirectSoundSetOfflineForTesting(true);
        auto* l = new TrwSoundLL();
        if (l->Init() != S_OK) {
            delete l;
            return static_cast<TrwSoundLL*>(nullptr);
        }
        return l;
    }();
    return layer;
}

} // namespace

// libvorbisfile 1.3.7 leaks the list of serial numbers it gathered for a
// later link of a chained stream whose headers cannot be read: its
// bisection of the links returns on that error without freeing the list (8
// bytes a serial number). The open that fails calls ov_clear itself, and the
// channel clears every stream that opened; the leak is the library's, and
// not ours to mend. The library is built without frame pointers, so the
// report's stack ends in it: the suppression names the library. Were a
// stream left open, what libvorbis allocated for its decoding would still
// be reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFile scratch("stream");
    TrwSoundLL* layer = Layer();
    if (!layer || size < 1 || !scratch.Write(data + 1, size - 1))
        return 0;
    const bool loop = data[0] & 1;
    const int channel = layer->CreateOGGChannel(scratch.CPath(), loop);
    if (channel == 0)
        return 0;
    layer->GetChannelLength(channel);
    if (layer->StartChannel(channel, false) == S_OK) {
        std::vector<int16_t> out(2 * 4096);
        DirectSoundRenderOffline(layer->GetDirectSound(), out.data(), 4096);
        layer->GetChannelPosition(channel, true);
        layer->SeekChannel(channel, (data[0] >> 1) * 100);
        layer->StartChannel(channel, true);
        DirectSoundRenderOffline(layer->GetDirectSound(), out.data(), 4096);
    }
    layer->DestroyChannel(channel);
    return 0;
}
