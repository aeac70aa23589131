// Messages from a peer, as a server's and a client's session receive them
// (the joining messages and the game messages of both directions):
// every byte sequence is handled or ignored as a whole message, never read
// past its end. The input is a side byte (bit 0: the server receives) and
// messages, each a length byte and that many bytes.
#include <cstdint>
#include <cstring>

#include "rules/PlayerSlot.h"
#include "net/NetworkLinks.h"
#include "net/NetworkSession.h"

namespace {

class FuzzLinks final : public NetworkLinks {
public:
    int64_t FrameTime() override { return frame; }
    int64_t LiveTime() override { return frame; }
    void SetGameTime(int64_t time) override { frame = time; }
    PlayerSlot* Player(int slot) override { return slot >= 0 && slot < 16 ? &players[slot] : nullptr; }
    int LocalPlayerSlot() override { return local; }
    void SetLocalPlayer(int slot) override { local = slot; }
    int AddPlayer(int slot) override
    {
        if (slot == -1)
            for (int i = 0; i < 16 && slot == -1; ++i)
                if (!players[i].active)
                    slot = i;
        if (slot < 0 || slot >= 16)
            return -1;
        players[slot].active = 1;
        players[slot].levelSlot = -1;
        return slot;
    }
    void RemovePlayer(int slot, int notify, int reason) override { players[slot].active = 0; }
    void ResetPlayerView(int slot) override {}
    bool SetPlayerBeing(int slot, int being) override { return true; }
    uint8_t GameType() override { return 1; }
    void SetGameType(uint8_t type) override {}
    int32_t Fame() override { return fame; }
    void SetFame(int32_t value) override { fame = value; }
    void SetDeviceReady() override {}
    void ShowErrorBox(const char* npMessage) override {}
    void PumpWindowEvents() override {}
    void Log(const char* npLine) override {}
    const char* LevelName(int levelSlot) override { return levelSlot == 0 ? "village" : nullptr; }
    void UnloadLevel(int levelSlot, int flags) override {}
    int LoadLevel(const char* npName, int flags) override { return std::strlen(npName) < 200 ? 0 : -1; }
    void SetCurrentLevel(int levelSlot) override {}
    bool GetServerCharacterCentre(int* npLevelSlot, int* npX, int* npY) override
    {
        *npLevelSlot = 0;
        *npX = *npY = 100;
        return true;
    }
    void PlaceBeing(int levelSlot, int being, int x, int y) override {}
    // Every player plays its own being in level slot 0, so that requests
    // reach the handlers' further checks.
    bool GetPlayerBeing(int slot, int* npLevelSlot, int* npBeing) override
    {
        *npLevelSlot = 0;
        *npBeing = slot;
        return slot >= 0 && slot < 16 && players[slot].active;
    }
    bool CreatePlayerBeing(int levelSlot, const char* npCharType, int slot) override { return slot == 1; }

    PlayerSlot players[16];
    int local = 0;
    int64_t frame = 1000000;
    int32_t fame = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const bool server = data[0] & 1;
    FuzzLinks* links = new FuzzLinks;
    NetworkSession session(links);
    if (!session.Init(server))
        return 0;
    // The sender: slot 1 on a server, the server on a client.
    links->AddPlayer(0);
    links->AddPlayer(1);
    links->players[1].networkId = 0x101;
    for (size_t at = 1; at < size;) {
        const size_t length = data[at++];
        if (length > size - at)
            break;
        // The message in a buffer of its own size, as the transport hands it over.
        uint8_t* message = new uint8_t[length ? length : 1];
        std::memcpy(message, data + at, length);
        at += length;
        DPNMSG_RECEIVE receive{sizeof receive, 0x101, nullptr, message, DWORD(length), 0};
        NetworkSession::MessageCallback(&session, DPN_MSGID_RECEIVE, &receive);
        session.ProcessEvents(false);
        session.AdvanceConnections();
        session.Update();
        delete[] message;
        links->frame += 100000;
    }
    session.Close();
    return 0;
}
