// An honest client joining a session server on 127.0.0.1 while connection
// requests that are never acknowledged (as sent with forged source
// addresses) arrive at a steady rate, the argument, from 64 source ports.
// The flood runs from before the first join to the last; each iteration is
// one join and the client's leaving. Counters: "joined", the share of joins
// that succeeded; "sent/s" and "answered/s", the rate of requests the flood
// held and of those the server answered (ENet's answer to a request).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dplay8/DPlay8.h"
#include "tools/kit/net/ConnectFlood.h"

namespace {

const GUID kApp = {0x5A1F0E77, 0x1234, 0x4321, {9, 8, 7, 6, 5, 4, 3, 2}};

HRESULT Quiet(void*, DWORD, void*) { return S_OK; }

template <class T>
ComPtr<T> Create(const GUID& id)
{
    void* object = nullptr;
    DirectPlay8Create(id, &object);
    return ComPtr<T>(static_cast<T*>(object));
}

ComPtr<IDirectPlay8Address> Loopback(DWORD port)
{
    ComPtr<IDirectPlay8Address> address = Create<IDirectPlay8Address>(CLSID_DirectPlay8Address);
    address->SetSP(&CLSID_DP8SP_TCPIP);
    const char16_t host[] = u"127.0.0.1";
    address->AddComponent(DPNA_KEY_HOSTNAME, host, sizeof host, DPNA_DATATYPE_STRING);
    if (port)
        address->AddComponent(DPNA_KEY_PORT, &port, sizeof port, DPNA_DATATYPE_DWORD);
    return address;
}

void BM_JoinUnderHalfOpenFlood(benchmark::State& state)
{
    const auto rate = uint32_t(state.range(0));
    ComPtr<IDirectPlay8Server> server = Create<IDirectPlay8Server>(CLSID_DirectPlay8Server);
    server->Initialize(nullptr, &Quiet, 0);
    DPN_APPLICATION_DESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DPNSESSION_CLIENT_SERVER;
    desc.guidApplication = kApp;
    desc.dwMaxPlayers = 16;
    ComPtr<IDirectPlay8Address> device = Loopback(0);
    IDirectPlay8Address* devices[] = {device.Get()};
    IDirectPlay8Address* bound = nullptr;
    DWORD count = 1, port = 0, size = sizeof port, type = 0;
    if (FAILED(server->Host(&desc, devices, 1, nullptr, nullptr, nullptr, 0)) ||
        FAILED(server->GetLocalHostAddresses(&bound, &count, 0))) {
        state.SkipWithError("no server");
        return;
    }
    bound->GetComponentByName(DPNA_KEY_PORT, &port, &size, &type);
    bound->Release();

    kit::ConnectFlood::Options options;
    options.port = uint16_t(port);
    options.sources = 64;
    kit::ConnectFlood flood(options);
    std::atomic<bool> flooding{true};
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        while (flooding)
            flood.Run(20, rate);
    });
    // The room for the requests fills first (or the time-outs take over).
    std::this_thread::sleep_for(std::chrono::milliseconds(DPN_HALFOPEN_TIMEOUT_MS + 500));
    int joined = 0, tried = 0;
    for (auto _ : state) {
        ComPtr<IDirectPlay8Client> client = Create<IDirectPlay8Client>(CLSID_DirectPlay8Client);
        client->Initialize(nullptr, &Quiet, 0);
        DPN_APPLICATION_DESC connect{};
        connect.dwSize = sizeof connect;
        connect.guidApplication = kApp;
        ComPtr<IDirectPlay8Address> host = Loopback(port);
        ComPtr<IDirectPlay8Address> local = Loopback(0);
        joined += client->Connect(&connect, host.Get(), local.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                  DPNCONNECT_SYNC) == S_OK;
        ++tried;
        client->Close(0);
    }
    flooding = false;
    sender.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["joined"] = tried ? double(joined) / tried : 0;
    state.counters["sent/s"] = double(flood.Sent()) / seconds;
    state.counters["answered/s"] = double(flood.Answered()) / seconds;
    server->Close(0);
}
BENCHMARK(BM_JoinUnderHalfOpenFlood)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
