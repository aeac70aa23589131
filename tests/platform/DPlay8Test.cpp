// The session layer over a real ENet connection on 127.0.0.1.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay8/DPlay8.h"
#include "tools/kit/net/ConnectFlood.h"
#include "tools/kit/net/HostilePeers.h"

namespace {

const GUID kApp = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// Records what a handler is given; receive buffers are kept until the test
// hands them back, or copied and returned at once.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DPNID> created;
    std::vector<std::pair<DPNID, DWORD>> destroyed;
    std::vector<std::vector<uint8_t>> received;
    std::vector<DPNID> senders;
    std::vector<DWORD> receiveFlags;
    std::vector<HRESULT> terminated;
    std::vector<std::string> hosts; // session names of enumeration answers
    std::vector<uint8_t> hostData;
    std::vector<uint16_t> hostPorts;
    bool keepBuffers = false;
    std::vector<DPNHANDLE> keptBuffers;
    // Blocks the transport thread inside the handler while set; blocked
    // tells that it waits there.
    std::atomic<bool> block{false};
    std::atomic<bool> blocked{false};

    static HRESULT Handler(void* context, DWORD id, void* message)
    {
        Recorder& r = *static_cast<Recorder*>(context);
        while (r.block) {
            r.blocked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        r.blocked = false;
        std::lock_guard lock(r.mutex);
        HRESULT result = S_OK;
        switch (id) {
        case DPN_MSGID_CREATE_PLAYER:
            r.created.push_back(static_cast<DPNMSG_CREATE_PLAYER*>(message)->dpnidPlayer);
            break;
        case DPN_MSGID_DESTROY_PLAYER: {
            auto* m = static_cast<DPNMSG_DESTROY_PLAYER*>(message);
            r.destroyed.emplace_back(m->dpnidPlayer, m->dwReason);
            break;
        }
        case DPN_MSGID_RECEIVE: {
            auto* m = static_cast<DPNMSG_RECEIVE*>(message);
            r.received.emplace_back(m->pReceiveData, m->pReceiveData + m->dwReceiveDataSize);
            r.senders.push_back(m->dpnidSender);
            r.receiveFlags.push_back(m->dwReceiveFlags);
            if (r.keepBuffers) {
                r.keptBuffers.push_back(m->hBufferHandle);
                result = DPNSUCCESS_PENDING;
            }
            break;
        }
        case DPN_MSGID_TERMINATE_SESSION:
            r.terminated.push_back(static_cast<DPNMSG_TERMINATE_SESSION*>(message)->hResultCode);
            break;
        case DPN_MSGID_ENUM_HOSTS_RESPONSE: {
            auto* m = static_cast<DPNMSG_ENUM_HOSTS_RESPONSE*>(message);
            std::string name;
            for (const char16_t* c = m->pApplicationDescription->pwszSessionName; *c; ++c)
                name.push_back(char(*c));
            r.hosts.push_back(name);
            if (m->pApplicationDescription->dwApplicationReservedDataSize)
                r.hostData.push_back(*static_cast<uint8_t*>(m->pApplicationDescription->pvApplicationReservedData));
            DWORD port = 0, size = sizeof port, type = 0;
            m->pAddressSender->GetComponentByName(DPNA_KEY_PORT, &port, &size, &type);
            r.hostPorts.push_back(uint16_t(port));
            break;
        }
        default:
            break;
        }
        r.changed.notify_all();
        return result;
    }

    template <class Pred>
    bool WaitFor(Pred pred, int ms = 5000)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(); });
    }
};

template <class T>
ComPtr<T> Create(const GUID& id)
{
    void* object = nullptr;
    EXPECT_EQ(DirectPlay8Create(id, &object), S_OK);
    return ComPtr<T>(static_cast<T*>(object));
}

ComPtr<IDirectPlay8Address> LoopbackAddress(DWORD port)
{
    ComPtr<IDirectPlay8Address> address = Create<IDirectPlay8Address>(CLSID_DirectPlay8Address);
    address->SetSP(&CLSID_DP8SP_TCPIP);
    const char16_t host[] = u"127.0.0.1";
    address->AddComponent(DPNA_KEY_HOSTNAME, host, sizeof host, DPNA_DATATYPE_STRING);
    if (port)
        address->AddComponent(DPNA_KEY_PORT, &port, sizeof port, DPNA_DATATYPE_DWORD);
    return address;
}

DPN_APPLICATION_DESC Description(DWORD maxPlayers, uint8_t* npData, char16_t* npName)
{
    DPN_APPLICATION_DESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DPNSESSION_CLIENT_SERVER;
    desc.guidApplication = kApp;
    desc.dwMaxPlayers = maxPlayers;
    desc.pwszSessionName = npName;
    desc.pvApplicationReservedData = npData;
    desc.dwApplicationReservedDataSize = npData ? 1 : 0;
    return desc;
}

// A server hosting on a free loopback port.
struct HostedServer {
    Recorder events;
    ComPtr<IDirectPlay8Server> server = Create<IDirectPlay8Server>(CLSID_DirectPlay8Server);
    uint16_t port = 0;
    DPNID hostId = 0;

    explicit HostedServer(DWORD maxPlayers = 16)
    {
        EXPECT_EQ(server->Initialize(&events, &Recorder::Handler, 0), S_OK);
        uint8_t gameType = 2;
        char16_t name[] = u"Session";
        DPN_APPLICATION_DESC desc = Description(maxPlayers, &gameType, name);
        ComPtr<IDirectPlay8Address> device = LoopbackAddress(0);
        IDirectPlay8Address* devices[] = {device.Get()};
        EXPECT_EQ(server->Host(&desc, devices, 1, nullptr, nullptr, nullptr, 0), S_OK);
        IDirectPlay8Address* bound = nullptr;
        DWORD count = 1;
        EXPECT_EQ(server->GetLocalHostAddresses(&bound, &count, 0), S_OK);
        DWORD value = 0, size = sizeof value, type = 0;
        bound->GetComponentByName(DPNA_KEY_PORT, &value, &size, &type);
        bound->Release();
        port = uint16_t(value);
        // The host player is announced first.
        EXPECT_TRUE(events.WaitFor([&] { return !events.created.empty(); }));
        hostId = events.created.empty() ? 0 : events.created[0];
    }
};

struct ConnectedClient {
    Recorder events;
    ComPtr<IDirectPlay8Client> client = Create<IDirectPlay8Client>(CLSID_DirectPlay8Client);

    HRESULT Connect(uint16_t port, const char16_t* npName, GUID app = kApp)
    {
        EXPECT_EQ(client->Initialize(&events, &Recorder::Handler, 0), S_OK);
        DPN_PLAYER_INFO info{sizeof info, DPNINFO_NAME, const_cast<char16_t*>(npName), nullptr, 0, 0};
        client->SetClientInfo(&info, nullptr, nullptr, 0);
        DPN_APPLICATION_DESC desc = Description(0, nullptr, nullptr);
        desc.guidApplication = app;
        ComPtr<IDirectPlay8Address> host = LoopbackAddress(port);
        ComPtr<IDirectPlay8Address> device = LoopbackAddress(0);
        return client->Connect(&desc, host.Get(), device.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                               DPNCONNECT_SYNC);
    }
    HRESULT Send(const std::vector<uint8_t>& bytes, DWORD flags, DWORD timeOut = 0)
    {
        DPN_BUFFER_DESC buffer{DWORD(bytes.size()), const_cast<uint8_t*>(bytes.data())};
        return client->Send(&buffer, 1, timeOut, nullptr, nullptr, flags);
    }
};

std::u16string NameOf(IDirectPlay8Server* server, DPNID player)
{
    DWORD size = 0;
    EXPECT_EQ(server->GetClientInfo(player, nullptr, &size, 0), DPNERR_BUFFERTOOSMALL);
    std::vector<uint64_t> buffer(size / 8 + 1);
    auto* info = reinterpret_cast<DPN_PLAYER_INFO*>(buffer.data());
    EXPECT_EQ(server->GetClientInfo(player, info, &size, 0), S_OK);
    return info->pwszName;
}

TEST(DPlay8Address, ComponentsAreNamedWithoutCaseAndCopiedWhole)
{
    ComPtr<IDirectPlay8Address> a = LoopbackAddress(4000);
    DWORD port = 5000;
    EXPECT_EQ(a->AddComponent(u"PORT", &port, sizeof port, DPNA_DATATYPE_DWORD), S_OK);
    DWORD count = 0;
    a->GetNumComponents(&count);
    EXPECT_EQ(count, 3u); // provider, hostname, port: replaced, not added
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(a->GetComponentByName(u"port", &value, &size, &type), S_OK);
    EXPECT_EQ(value, 5000u);
    ComPtr<IDirectPlay8Address> copy;
    ASSERT_EQ(a->Duplicate(&copy), S_OK);
    GUID sp{};
    EXPECT_EQ(copy->GetSP(&sp), S_OK);
    EXPECT_TRUE(sp == CLSID_DP8SP_TCPIP);
    // Malformed components are refused.
    const char16_t unterminated[2] = {u'a', u'b'};
    EXPECT_EQ(a->AddComponent(u"hostname", unterminated, sizeof unterminated, DPNA_DATATYPE_STRING),
              DPNERR_INVALIDPARAM);
    EXPECT_EQ(a->AddComponent(u"port", &value, 2, DPNA_DATATYPE_DWORD), DPNERR_INVALIDPARAM);
    size = 1;
    char16_t small[1];
    EXPECT_EQ(a->GetComponentByName(u"hostname", small, &size, &type), DPNERR_BUFFERTOOSMALL);
    EXPECT_EQ(size, sizeof u"127.0.0.1");
}

TEST(DPlay8Loopback, ClientJoinsWithItsNameAndLeavesNormally)
{
    HostedServer host;
    ConnectedClient client;
    ASSERT_EQ(client.Connect(host.port, u"Alice"), S_OK);
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.created.size() == 2; }));
    const DPNID player = host.events.created[1];
    EXPECT_NE(player, host.hostId);
    EXPECT_EQ(NameOf(host.server.Get(), player), u"Alice");
    // The host player has no client info.
    DWORD size = 0;
    EXPECT_EQ(host.server->GetClientInfo(host.hostId, nullptr, &size, 0), DPNERR_INVALIDPLAYER);

    // Both ways, and "to all" loops back to the host unless told not to.
    EXPECT_TRUE(SUCCEEDED(client.Send({1, 2, 3}, DPNSEND_GUARANTEED)));
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.received.size() == 1; }));
    EXPECT_EQ(host.events.received[0], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(host.events.senders[0], player);
    uint8_t bytes[] = {9, 8};
    DPN_BUFFER_DESC buffer{2, bytes};
    EXPECT_TRUE(SUCCEEDED(host.server->SendTo(DPNID_ALL_PLAYERS_GROUP, &buffer, 1, 0, nullptr, nullptr,
                                              DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK)));
    EXPECT_TRUE(SUCCEEDED(host.server->SendTo(DPNID_ALL_PLAYERS_GROUP, &buffer, 1, 0, nullptr, nullptr,
                                              DPNSEND_GUARANTEED)));
    ASSERT_TRUE(client.events.WaitFor([&] { return client.events.received.size() == 2; }));
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.received.size() == 2; }));
    EXPECT_EQ(host.events.senders[1], host.hostId);
    EXPECT_EQ(host.server->SendTo(0x7777, &buffer, 1, 0, nullptr, nullptr, 0), DPNERR_INVALIDPLAYER);

    client.client->Close(0);
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.destroyed.size() == 1; }));
    EXPECT_EQ(host.events.destroyed[0], std::make_pair(player, DPNDESTROYPLAYERREASON_NORMAL));
}

TEST(DPlay8Loopback, RefusedConnections)
{
    HostedServer host(2); // the host player and one client
    ConnectedClient wrongApp;
    EXPECT_EQ(wrongApp.Connect(host.port, u"X", GUID{1, 2, 3, {}}), DPNERR_HOSTREJECTEDCONNECTION);
    ConnectedClient first, second;
    EXPECT_EQ(first.Connect(host.port, u"First"), S_OK);
    EXPECT_EQ(second.Connect(host.port, u"Second"), DPNERR_SESSIONFULL);
}

TEST(DPlay8Loopback, DestroyedClientIsToldAndHostSeesReason)
{
    HostedServer host;
    ConnectedClient client;
    ASSERT_EQ(client.Connect(host.port, u"Bob"), S_OK);
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.created.size() == 2; }));
    const DPNID player = host.events.created[1];
    EXPECT_EQ(host.server->DestroyClient(player, nullptr, 0, 0), S_OK);
    ASSERT_TRUE(client.events.WaitFor([&] { return !client.events.terminated.empty(); }));
    EXPECT_EQ(client.events.terminated[0], DPNERR_HOSTTERMINATEDSESSION);
    ASSERT_TRUE(host.events.WaitFor([&] { return !host.events.destroyed.empty(); }));
    EXPECT_EQ(host.events.destroyed[0].second, DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER);
    EXPECT_EQ(client.Send({1}, DPNSEND_GUARANTEED), DPNERR_NOCONNECTION);
}

TEST(DPlay8Loopback, LargeReliableMessageArrivesWholeInOneBuffer)
{
    HostedServer host;
    ConnectedClient client;
    ASSERT_EQ(client.Connect(host.port, u"Big"), S_OK);
    host.events.keepBuffers = true;
    std::vector<uint8_t> big(300000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7 + i / 251);
    ASSERT_TRUE(SUCCEEDED(client.Send(big, DPNSEND_GUARANTEED)));
    ASSERT_TRUE(SUCCEEDED(client.Send({42}, DPNSEND_GUARANTEED)));
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.received.size() == 2; }, 10000));
    EXPECT_TRUE(host.events.received[0] == big);
    EXPECT_EQ(host.events.received[1], std::vector<uint8_t>{42});
    // Kept buffers go back once each.
    for (DPNHANDLE handle : host.events.keptBuffers)
        EXPECT_EQ(host.server->ReturnBuffer(handle, 0), S_OK);
    EXPECT_EQ(host.server->ReturnBuffer(host.events.keptBuffers[0], 0), DPNERR_INVALIDHANDLE);
}

// A receive says whether its message was sent guaranteed.
TEST(DPlay8Loopback, UnreliableMessagesAreNeverDuplicatedNorReordered)
{
    HostedServer host;
    ConnectedClient client;
    ASSERT_EQ(client.Connect(host.port, u"Quick"), S_OK);
    for (uint32_t i = 0; i < 500; ++i) {
        std::vector<uint8_t> message(200, uint8_t(i));
        std::memcpy(message.data(), &i, sizeof i);
        ASSERT_TRUE(SUCCEEDED(client.Send(message, 0)));
    }
    // A reliable marker after them: once it is in, the others are in or lost.
    ASSERT_TRUE(SUCCEEDED(client.Send({0xEE}, DPNSEND_GUARANTEED)));
    ASSERT_TRUE(host.events.WaitFor([&] {
        return !host.events.received.empty() && host.events.received.back() == std::vector<uint8_t>{0xEE};
    }));
    std::lock_guard lock(host.events.mutex);
    int64_t last = -1;
    size_t count = 0;
    ASSERT_EQ(host.events.receiveFlags.size(), host.events.received.size());
    EXPECT_EQ(host.events.receiveFlags.back(), DPNRECEIVE_GUARANTEED);
    for (size_t m = 0; m < host.events.received.size(); ++m) {
        const auto& message = host.events.received[m];
        if (message.size() != 200)
            continue;
        EXPECT_EQ(host.events.receiveFlags[m], 0u) << m;
        uint32_t i = 0;
        std::memcpy(&i, message.data(), sizeof i);
        EXPECT_GT(int64_t(i), last);
        last = i;
        ++count;
    }
    EXPECT_GT(count, 0u);
    EXPECT_LE(count, 500u);
}

TEST(DPlay8Loopback, SendQueueGrowsUnderBlockedReceiverAndExpiredUnguaranteedMessagesLeaveIt)
{
    HostedServer host;
    ConnectedClient client;
    ASSERT_EQ(client.Connect(host.port, u"Slow"), S_OK);
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.created.size() == 2; }));
    const DPNID player = host.events.created[1];
    // The client's transport thread stops in its handler: nothing is acknowledged.
    client.events.block = true;
    uint8_t first = 1;
    DPN_BUFFER_DESC one{1, &first};
    ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &one, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED)));
    auto eventually = [](auto done) {
        for (int i = 0; i < 500 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    ASSERT_TRUE(eventually([&] { return client.events.blocked.load(); }));
    std::vector<uint8_t> chunk(1000, 5);
    DPN_BUFFER_DESC buffer{DWORD(chunk.size()), chunk.data()};
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &buffer, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED)));
    // ENet takes what its reliable window holds; the rest waits.
    DWORD waiting = 0, bytes = 0, previous = ~0u;
    for (int i = 0; i < 100 && waiting != previous; ++i) {
        previous = waiting;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(host.server->GetSendQueueInfo(player, &waiting, &bytes, 0), S_OK);
    }
    EXPECT_GT(waiting, 150u);
    EXPECT_EQ(bytes, waiting * 1000);
    // A message with a time-out leaves the queue when its time is up, unless
    // it is guaranteed: the ones after it would arrive without it.
    ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &buffer, 1, 50, nullptr, nullptr, DPNSEND_GUARANTEED)));
    ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &buffer, 1, 50, nullptr, nullptr, 0)));
    DWORD after = 0;
    EXPECT_TRUE(eventually([&] {
        host.server->GetSendQueueInfo(player, &after, nullptr, 0);
        return after == waiting + 1;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    host.server->GetSendQueueInfo(player, &after, nullptr, 0);
    EXPECT_EQ(after, waiting + 1);
    EXPECT_EQ(host.server->CancelAsyncOperation(0, DPNCANCEL_SEND), S_OK);
    host.server->GetSendQueueInfo(player, &after, nullptr, 0);
    EXPECT_EQ(after, 0u);
    client.events.block = false;
}

// A blocked client takes nothing in: the server's queue towards it keeps
// its bounds by dropping unguaranteed messages, oldest first; guaranteed
// messages are never dropped and may take it past them.
TEST(DPlay8Loopback, SendQueueKeepsItsBoundsByDroppingUnguaranteedMessagesFirst)
{
    HostedServer host;
    ConnectedClient client;
    ASSERT_EQ(client.Connect(host.port, u"Slow"), S_OK);
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.created.size() == 2; }));
    const DPNID player = host.events.created[1];
    client.events.block = true;
    uint8_t first = 1;
    DPN_BUFFER_DESC one{1, &first};
    ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &one, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED)));
    for (int i = 0; i < 500 && !client.events.blocked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(client.events.blocked.load());
    // Enough guaranteed data to fill ENet's window: the rest waits.
    std::vector<uint8_t> big(200000, 7);
    DPN_BUFFER_DESC bigBuffer{DWORD(big.size()), big.data()};
    ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &bigBuffer, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED)));
    auto queued = [&] {
        DWORD messages = 0, bytes = 0;
        EXPECT_EQ(host.server->GetSendQueueInfo(player, &messages, &bytes, 0), S_OK);
        return std::make_pair(messages, bytes);
    };
    // ENet takes it once the first message's acknowledgement is in, which a
    // loaded machine may take long to see: the queue's counts below leave it
    // out only from then on.
    for (int i = 0; i < 6000 && queued() != std::make_pair(DWORD(0), DWORD(0)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(queued(), std::make_pair(DWORD(0), DWORD(0))) << "ENet took the big message";
    // Unguaranteed messages up to the bound of messages, and beyond.
    uint8_t tiny = 2;
    DPN_BUFFER_DESC tinyBuffer{1, &tiny};
    for (DWORD i = 0; i < DPN_SENDQUEUE_MAX_MESSAGES + 100; ++i)
        ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &tinyBuffer, 1, 0, nullptr, nullptr, 0)));
    EXPECT_LE(queued().first, DPN_SENDQUEUE_MAX_MESSAGES);
    // One that could never fit is dropped itself.
    std::vector<uint8_t> huge(DPN_SENDQUEUE_MAX_BYTES + 1, 9);
    DPN_BUFFER_DESC hugeBuffer{DWORD(huge.size()), huge.data()};
    const auto before = queued();
    ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &hugeBuffer, 1, 0, nullptr, nullptr, 0)));
    EXPECT_EQ(queued(), before);
    // A guaranteed one makes room by dropping the unguaranteed ones; then an
    // unguaranteed one finds none.
    hugeBuffer.dwBufferSize = DPN_SENDQUEUE_MAX_BYTES;
    ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &hugeBuffer, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED)));
    EXPECT_EQ(queued(), std::make_pair(DWORD(1), DPN_SENDQUEUE_MAX_BYTES));
    ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &tinyBuffer, 1, 0, nullptr, nullptr, 0)));
    EXPECT_EQ(queued(), std::make_pair(DWORD(1), DPN_SENDQUEUE_MAX_BYTES));
    // Guaranteed messages are all kept, past the bounds.
    for (DWORD i = 0; i < DPN_SENDQUEUE_MAX_MESSAGES; ++i)
        ASSERT_TRUE(SUCCEEDED(host.server->SendTo(player, &tinyBuffer, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED)));
    EXPECT_GT(queued().first, DPN_SENDQUEUE_MAX_MESSAGES);
    EXPECT_EQ(host.server->CancelAsyncOperation(0, DPNCANCEL_SEND), S_OK);
    client.events.block = false;
}

// Connections that never say hello: more of them than the server has room
// for players do not keep a client out, and each is dropped once its time to
// say hello has passed.
TEST(DPlay8Loopback, SilentConnectionsNeitherKeepClientsOutNorStay)
{
    HostedServer host;
    kit::HostilePeers::Options options;
    options.role = kit::HostileRole::kSilent;
    options.count = 40;
    options.port = host.port;
    options.app = kApp;
    kit::HostilePeers silent(options);
    ASSERT_TRUE(silent.Ready());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5000 && silent.Counts().connected < 30; ++i)
        silent.Run(1);
    ASSERT_GE(silent.Counts().connected, 30u);
    // The client joins while they are there.
    ConnectedClient client;
    ASSERT_EQ(client.Connect(host.port, u"Honest"), S_OK);
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.created.size() == 2; }));
    // Every silent connection ends: the ones beyond the room for joining
    // ones at once, the others when their time is up.
    for (int i = 0; i < 30000 && silent.Counts().dropped < silent.Counts().connected; ++i)
        silent.Run(1);
    EXPECT_EQ(silent.Counts().dropped, silent.Counts().connected);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(DPN_HELLO_TIMEOUT_MS));
    // The client stays.
    EXPECT_TRUE(SUCCEEDED(client.Send({1}, DPNSEND_GUARANTEED)));
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.received.size() == 1; }));
    EXPECT_TRUE(host.events.destroyed.empty());
}

// Requests for connections that never finish ENet's handshake (as sent with
// forged source addresses), far more than the room for them, keep no client
// out, neither once they are there nor while more keep coming; the session
// sees none of them.
TEST(DPlay8Loopback, HalfOpenConnectionsBeyondTheirRoomKeepNoClientOut)
{
    HostedServer host;
    kit::ConnectFlood flood({.port = host.port});
    ASSERT_TRUE(flood.Ready());
    // Every request is answered: the oldest make way for the new ones.
    for (int i = 0; i < 30000 && flood.Answered() <= DPN_MAX_HALFOPEN_CONNECTIONS + 100; ++i)
        flood.Run(1, 1000);
    ASSERT_GT(flood.Answered(), DPN_MAX_HALFOPEN_CONNECTIONS + 100);

    std::atomic<bool> joining{true};
    std::thread flooding([&] {
        while (joining)
            flood.Run(20, 1000);
    });
    ConnectedClient client;
    const HRESULT joined = client.Connect(host.port, u"Honest");
    joining = false;
    flooding.join();
    ASSERT_EQ(joined, S_OK);
    EXPECT_TRUE(SUCCEEDED(client.Send({1}, DPNSEND_GUARANTEED)));
    ASSERT_TRUE(host.events.WaitFor([&] { return host.events.received.size() == 1; }));
    std::lock_guard lock(host.events.mutex);
    EXPECT_EQ(host.events.created.size(), 2u);
}

// A request that is never acknowledged is dropped when its time is up:
// ENet repeats its answer after half a second and then after twice as long
// each time (1.5 s, 3.5 s, ...), so within the time-out a request is
// answered three times at most.
TEST(DPlay8Loopback, HalfOpenConnectionsEndWhenTheirTimeIsUp)
{
    static_assert(DPN_HALFOPEN_TIMEOUT_MS < 3500);
    HostedServer host;
    kit::ConnectFlood flood({.port = host.port, .sources = 4});
    ASSERT_TRUE(flood.Ready());
    flood.Send(20);
    flood.Run(DPN_HALFOPEN_TIMEOUT_MS + 2500, 0);
    EXPECT_EQ(flood.Answered(), 20u);
    EXPECT_LE(flood.Answers(), 3u * 20u);
}

uint16_t FreePort()
{
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress address{ENET_HOST_ANY, 0};
    enet_socket_bind(socket, &address);
    enet_socket_get_address(socket, &address);
    enet_socket_destroy(socket);
    return address.port;
}

// A client takes no connections: a request to its port while it searches
// does not take the room its own connection needs.
TEST(DPlay8Loopback, ClientTakesNoConnectionRequests)
{
    HostedServer host;
    Recorder events;
    ComPtr<IDirectPlay8Client> client = Create<IDirectPlay8Client>(CLSID_DirectPlay8Client);
    ASSERT_EQ(client->Initialize(&events, &Recorder::Handler, 0), S_OK);
    DPN_APPLICATION_DESC desc = Description(0, nullptr, nullptr);
    ComPtr<IDirectPlay8Address> target = LoopbackAddress(host.port);
    const uint16_t port = FreePort();
    ComPtr<IDirectPlay8Address> device = LoopbackAddress(port);
    ASSERT_EQ(client->EnumHosts(&desc, target.Get(), device.Get(), nullptr, 0, 0, 50, 0, nullptr, nullptr, 0),
              DPNSUCCESS_PENDING);
    ASSERT_TRUE(events.WaitFor([&] { return !events.hosts.empty(); }));
    kit::ConnectFlood flood({.port = port, .sources = 1});
    ASSERT_TRUE(flood.Ready());
    flood.Send(3);
    flood.Run(500, 0);
    EXPECT_EQ(flood.Answers(), 0u);
    client->CancelAsyncOperation(0, DPNCANCEL_ENUM);
    EXPECT_EQ(client->Connect(&desc, target.Get(), device.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              DPNCONNECT_SYNC),
              S_OK);
}

// Sockets on loopback addresses of their own that send host enumeration
// queries and count the answers.
class QuerySources {
public:
    QuerySources(const char* first, int count, uint16_t port) : _target{0, port}
    {
        enet_address_set_host_ip(&_target, "127.0.0.1");
        ENetAddress address{};
        enet_address_set_host_ip(&address, first);
        for (int i = 0; i < count; ++i) {
            ENetAddress bound{ENET_HOST_TO_NET_32(ENET_NET_TO_HOST_32(address.host) + uint32_t(i)), 0};
            ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
            EXPECT_EQ(enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1), 0);
            EXPECT_EQ(enet_socket_bind(socket, &bound), 0);
            _sockets.push_back(socket);
        }
        const char magic[] = "DP8ENUMQ";
        _query.assign(magic, magic + 8);
        auto put = [&](uint64_t v, int bytes) {
            for (int b = 0; b < bytes; ++b)
                _query.push_back(uint8_t(v >> (8 * b)));
        };
        put(kApp.Data1, 4);
        put(kApp.Data2, 2);
        put(kApp.Data3, 2);
        _query.insert(_query.end(), kApp.Data4, kApp.Data4 + 8);
    }
    ~QuerySources()
    {
        for (ENetSocket socket : _sockets)
            enet_socket_destroy(socket);
    }
    // Each source sends the queries.
    void Send(int each)
    {
        if (!_start)
            _start = std::chrono::steady_clock::now();
        ENetBuffer buffer{_query.data(), _query.size()};
        for (int i = 0; i < each; ++i)
            for (ENetSocket socket : _sockets)
                enet_socket_send(socket, &_target, &buffer, 1);
    }
    // Reads the answers until none came for a while; the count, and how many
    // seconds of the server's have begun since the first query at most.
    std::pair<int, int> Answers()
    {
        int answers = 0;
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(300)) {
            for (ENetSocket socket : _sockets) {
                uint8_t data[1500];
                ENetBuffer buffer{data, sizeof data};
                ENetAddress from{};
                while (enet_socket_receive(socket, &from, &buffer, 1) > 0) {
                    answers += std::memcmp(data, "DP8ENUMR", 8) == 0;
                    quietSince = std::chrono::steady_clock::now();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto elapsed = std::chrono::steady_clock::now() - *_start;
        return {answers, int(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + 1};
    }

private:
    ENetAddress _target;
    std::vector<ENetSocket> _sockets;
    std::vector<uint8_t> _query;
    std::optional<std::chrono::steady_clock::time_point> _start;
};

// A query's source address may be forged: a server answers one address and
// all of them only so often a second, and a searching client still finds it.
TEST(DPlay8Loopback, EnumerationAnswersAreLimitedPerSourceAndInAll)
{
    HostedServer host;
    QuerySources one("127.0.0.2", 1, host.port);
    one.Send(100);
    const auto [fromOne, oneSeconds] = one.Answers();
    EXPECT_GE(fromOne, 1);
    EXPECT_LE(fromOne, int(DPN_ENUM_ANSWERS_PER_SOURCE) * oneSeconds);
    // Another address is answered meanwhile.
    QuerySources other("127.0.0.3", 1, host.port);
    other.Send(1);
    EXPECT_EQ(other.Answers().first, 1);
    // Many addresses, each within its own bound.
    QuerySources many("127.0.0.10", 40, host.port);
    many.Send(int(DPN_ENUM_ANSWERS_PER_SOURCE));
    const auto [fromMany, manySeconds] = many.Answers();
    EXPECT_GE(fromMany, 1);
    EXPECT_LE(fromMany, int(DPN_ENUM_ANSWERS_PER_SECOND) * manySeconds);

    Recorder events;
    ComPtr<IDirectPlay8Client> client = Create<IDirectPlay8Client>(CLSID_DirectPlay8Client);
    ASSERT_EQ(client->Initialize(&events, &Recorder::Handler, 0), S_OK);
    DPN_APPLICATION_DESC desc = Description(0, nullptr, nullptr);
    ComPtr<IDirectPlay8Address> target = LoopbackAddress(host.port);
    ComPtr<IDirectPlay8Address> device = LoopbackAddress(0);
    ASSERT_EQ(client->EnumHosts(&desc, target.Get(), device.Get(), nullptr, 0, 0, 50, 0, nullptr, nullptr, 0),
              DPNSUCCESS_PENDING);
    ASSERT_TRUE(events.WaitFor([&] { return !events.hosts.empty(); }));
    EXPECT_EQ(events.hosts[0], "Session");
}

TEST(DPlay8Loopback, EnumerationFindsTheHostWithItsNameAndData)
{
    HostedServer host;
    Recorder events;
    ComPtr<IDirectPlay8Client> client = Create<IDirectPlay8Client>(CLSID_DirectPlay8Client);
    ASSERT_EQ(client->Initialize(&events, &Recorder::Handler, 0), S_OK);
    DPN_APPLICATION_DESC desc = Description(0, nullptr, nullptr);
    ComPtr<IDirectPlay8Address> target = LoopbackAddress(host.port);
    ComPtr<IDirectPlay8Address> device = LoopbackAddress(0);
    DPNHANDLE handle = 0;
    EXPECT_EQ(client->EnumHosts(&desc, target.Get(), device.Get(), nullptr, 0, 0, 50, 0, nullptr, &handle, 0),
              DPNSUCCESS_PENDING);
    ASSERT_TRUE(events.WaitFor([&] { return events.hosts.size() >= 2; }));
    EXPECT_EQ(events.hosts[0], "Session");
    EXPECT_EQ(events.hostData[0], 2);
    EXPECT_EQ(events.hostPorts[0], host.port);
    client->CancelAsyncOperation(0, DPNCANCEL_ENUM);
    auto answers = [&] {
        std::lock_guard lock(events.mutex);
        return events.hosts.size();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const size_t before = answers();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(answers(), before);

    // Another application's hosts do not answer.
    Recorder other;
    ComPtr<IDirectPlay8Client> stranger = Create<IDirectPlay8Client>(CLSID_DirectPlay8Client);
    ASSERT_EQ(stranger->Initialize(&other, &Recorder::Handler, 0), S_OK);
    desc.guidApplication = GUID{9, 9, 9, {}};
    stranger->EnumHosts(&desc, target.Get(), device.Get(), nullptr, 0, 0, 50, 0, nullptr, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard lock(other.mutex);
    EXPECT_TRUE(other.hosts.empty());
}

} // namespace
