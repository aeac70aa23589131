// A DirectSound-8-style software mixer.
//
// The device owns a primary buffer whose format (16-bit stereo PCM at the
// device rate) is the output format, and any number of secondary buffers of
// 8- or 16-bit PCM, mono or stereo, at any rate from 100 to 200000 Hz. Every
// secondary buffer is resampled to the device rate (band-limited, through
// libswresample; a buffer at the device rate is copied exactly, and a change
// of the device rate takes effect at once), scaled by its volume and pan and
// summed into the output. The resampler reads a few source frames ahead of
// the play cursor; the write cursor stays ahead of those.
//
//  - Volume is in hundredths of a decibel, -10000 (silence) to 0 (full): the
//    amplitude factor is 10^(volume / 2000).
//  - Pan is -10000 (left) to 10000 (right): the opposite channel is
//    attenuated by |pan| hundredths of a decibel, the other is untouched.
//  - A playing buffer advances its play cursor as the mixer consumes it; a
//    looping buffer wraps, a one-shot buffer stops at its end.
//  - Position notifications signal their event when the play cursor reaches
//    or passes their offset (DSBPN_OFFSETSTOP: when the buffer stops).
//  - Lock hands out one or two regions (the second when the range wraps past
//    the end of the buffer); what is written there reaches the buffer at
//    Unlock, so the mixer never reads half-written data.
//
// Output goes to the SDL2 audio device from a mixer thread. When no audio
// device can be opened the mixer thread still runs in real time with the
// output discarded, so cursors move and notifications arrive on machines
// without sound. In offline mode (DirectSoundSetOfflineForTesting) a device
// has no thread and no output at all: the mix advances only when
// DirectSoundRenderOffline pulls frames, which makes renders deterministic.
#pragma once

#include <cstdint>

#include "platform/threads/Sync.h"
#include "platform/core/Types.h"
#include "platform/core/Unknown.h"

// Format of a buffer. 18 bytes in files; only PCM is mixed.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
constexpr WORD WAVE_FORMAT_PCM = 1;

// Buffer capabilities.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes; // 0 for the primary buffer
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat; // null for the primary buffer
};

constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    HANDLE hEventNotify;
};
constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFFu;

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);

// Interface ids understood by IDirectSoundBuffer::QueryInterface.
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSoundNotify;

struct IDirectSoundBuffer : IUnknown {
    // Play and write cursors in bytes. The write cursor is where the mixer
    // stops reading ahead: data before it (from the play cursor on) is about
    // to be played and should not be changed.
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    // The buffer's format; sizeAllocated = 0 asks only for the size.
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetPan(LONG* pan) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    // Primary buffer only: the output format (16-bit PCM, 2 channels).
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT Stop() = 0;
    // Commits what was written into the regions of the last Lock (the counts
    // may be smaller than the locked sizes).
    virtual HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;
};

struct IDirectSoundNotify : IUnknown {
    // Replaces the buffer's notification positions; only while it is stopped.
    // Offsets must lie in the buffer or be DSBPN_OFFSETSTOP.
    virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;
};

struct IDirectSound8 : IUnknown {
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
};

// Creates the mixer device. device must be null (the default device).
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** result, IUnknown* outer);

// ---- Offline rendering and test hooks --------------------------------------

// Devices created while this is set run offline: no mixer thread, no output.
void DirectSoundSetOfflineForTesting(bool offline);

// Mixes `frames` frames of the device's output format into `destination`
// (interleaved stereo 16-bit at the primary buffer's rate), advancing every
// playing buffer and signalling the notifications passed. Offline devices
// only (DSERR_INVALIDCALL otherwise). destination may be null to discard.
HRESULT DirectSoundRenderOffline(IDirectSound8* device, int16_t* destination, DWORD frames);

// The device's output rate in Hz (the primary buffer's rate).
DWORD DirectSoundGetOutputRate(IDirectSound8* device);

// Output rates that the primary buffer's SetFormat refuses from now on (to
// exercise a fall-back); count 0 accepts every rate again.
void DirectSoundRefuseRatesForTesting(const DWORD* rates, size_t count);
