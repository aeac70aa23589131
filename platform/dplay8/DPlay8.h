// A DirectPlay-8-style client/server session layer over ENet (UDP).
//
// A server hosts one session on a port; clients find it by host enumeration
// and connect to it. Every object has its own transport thread that runs the
// ENet host, calls the message handler given to Initialize and sends what the
// caller queued. The handler runs on that thread only; the methods may be
// called from any other thread.
//
//  - Players: the server has a host player of its own (a create-player
//    message announces it when hosting starts) and one player per client.
//    Player ids are never 0, which names the group of all players.
//  - Sends go to the ENet channel 0, reliable (DPNSEND_GUARANTEED) or
//    unreliable and sequenced (never duplicated, an older one arriving after
//    a newer one is dropped). Every peer has a queue in front of ENet: a
//    message waits there while ENet's reliable window is full, an
//    unguaranteed message with a time-out is dropped when it is still waiting
//    when its time is up (a guaranteed one waits however long it takes), and
//    GetSendQueueInfo counts the messages waiting there. The queue is
//    bounded (DPN_SENDQUEUE_MAX_MESSAGES, DPN_SENDQUEUE_MAX_BYTES): a message
//    that would pass a bound drops the oldest unguaranteed messages first,
//    and an unguaranteed one that still does not fit is dropped itself.
//    Guaranteed messages are never dropped, so only they can take a queue
//    past its bounds: a caller that sees that should drop the peer.
//  - The connect handshake carries the application and instance GUIDs and
//    the client's name (SetClientInfo); the server reads it with
//    GetClientInfo. A client with the wrong application GUID, or arriving at
//    a full session, is refused.
//  - Connections that have not finished the handshake have room of their
//    own beside the players' (at most DPN_MAX_PENDING_CONNECTIONS; a new one
//    beyond that replaces the oldest), and one that has not sent a valid
//    hello within DPN_HELLO_TIMEOUT_MS is dropped: connections that never say
//    hello cannot keep players out.
//  - Before that, ENet's own handshake: a peer asks for a connection and
//    the server answers; the connection is made when the peer acknowledges
//    the answer. Requests whose answer is never acknowledged (as sent with
//    forged source addresses) have room of their own too (at most
//    DPN_MAX_HALFOPEN_CONNECTIONS; new requests beyond that replace the
//    oldest) and are dropped after DPN_HALFOPEN_TIMEOUT_MS: a flood of them
//    neither fills the room of made connections nor keeps a client from
//    finishing its handshake. A client takes no connection requests.
//  - A receive message hands the handler ENet's buffer: the handler returns
//    DPNSUCCESS_PENDING to keep it, and the buffer stays valid until it is
//    given back with ReturnBuffer (or the object is closed, which frees every
//    buffer still out). It says whether the message was sent guaranteed
//    (DPNRECEIVE_GUARANTEED): a handler that cannot take a guaranteed
//    message in has broken the sender's ordered stream, and should end the
//    connection rather than go on without it.
//  - Host enumeration sends a query datagram to the host address's
//    "hostname" ("port", else DPN_DEFAULT_PORT) at the retry interval, or to
//    the broadcast address when the host address has no host name. Servers
//    answer on their own session port with the session's description (its
//    name, GUIDs, player counts and application data), to the address the
//    query came from. A query's source address may be forged and the answer
//    is larger than the query, so a server answers each address at most
//    DPN_ENUM_ANSWERS_PER_SOURCE times a second and all of them together
//    at most DPN_ENUM_ANSWERS_PER_SECOND times: it cannot be used to flood
//    a third party. A client that searches repeats its query, so a query
//    left unanswered only delays it.
//
// There is no authentication and no encryption: any program that speaks the
// handshake may join a session.
#pragma once

#include <cstdint>

#include "platform/core/Types.h"
#include "platform/core/Unknown.h"

using DPNID = DWORD;
using DPNHANDLE = DWORD;

constexpr DPNID DPNID_ALL_PLAYERS_GROUP = 0;
constexpr WORD DPN_DEFAULT_PORT = 2302;
// The bounds of a peer's send queue (see above).
constexpr DWORD DPN_SENDQUEUE_MAX_MESSAGES = 2048;
constexpr DWORD DPN_SENDQUEUE_MAX_BYTES = 1u << 20;
// Connections of a server that have not joined yet, and how long one may
// take to say hello.
constexpr DWORD DPN_MAX_PENDING_CONNECTIONS = 16;
constexpr DWORD DPN_HELLO_TIMEOUT_MS = 5000;
// Connection requests of a server still in ENet's handshake, and how long
// one may take to be acknowledged.
constexpr DWORD DPN_MAX_HALFOPEN_CONNECTIONS = 1024;
constexpr DWORD DPN_HALFOPEN_TIMEOUT_MS = 2000;
// Answers of a server to host enumeration queries, a second: to one
// address (any port) and in all.
constexpr DWORD DPN_ENUM_ANSWERS_PER_SOURCE = 8;
constexpr DWORD DPN_ENUM_ANSWERS_PER_SECOND = 64;

// Classes of DirectPlay8Create.
extern const GUID CLSID_DirectPlay8Server;
extern const GUID CLSID_DirectPlay8Client;
extern const GUID CLSID_DirectPlay8Address;
// The one service provider: IP over UDP.
extern const GUID CLSID_DP8SP_TCPIP;

// Messages given to the handler.
constexpr DWORD DPN_MSGID_CREATE_PLAYER = 0xFFFF0007;
constexpr DWORD DPN_MSGID_DESTROY_PLAYER = 0xFFFF0009;
constexpr DWORD DPN_MSGID_ENUM_HOSTS_RESPONSE = 0xFFFF000C;
constexpr DWORD DPN_MSGID_RECEIVE = 0xFFFF0011;
constexpr DWORD DPN_MSGID_TERMINATE_SESSION = 0xFFFF0016;

// Results.
constexpr HRESULT DPNSUCCESS_PENDING = 0x00158000;
constexpr HRESULT DPNERR_GENERIC = E_FAIL;
constexpr HRESULT DPNERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DPNERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DPNERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x80158010u);
constexpr HRESULT DPNERR_BUFFERTOOSMALL = static_cast<HRESULT>(0x80158020u);
constexpr HRESULT DPNERR_CONNECTIONLOST = static_cast<HRESULT>(0x80158040u);
constexpr HRESULT DPNERR_HOSTREJECTEDCONNECTION = static_cast<HRESULT>(0x80158050u);
constexpr HRESULT DPNERR_HOSTTERMINATEDSESSION = static_cast<HRESULT>(0x80158060u);
constexpr HRESULT DPNERR_INVALIDHANDLE = static_cast<HRESULT>(0x80158070u);
constexpr HRESULT DPNERR_INVALIDPLAYER = static_cast<HRESULT>(0x80158080u);
constexpr HRESULT DPNERR_NOCONNECTION = static_cast<HRESULT>(0x80158090u);
constexpr HRESULT DPNERR_NOTHOST = static_cast<HRESULT>(0x801580A0u);
constexpr HRESULT DPNERR_SESSIONFULL = static_cast<HRESULT>(0x801580B0u);
constexpr HRESULT DPNERR_TIMEDOUT = static_cast<HRESULT>(0x801580C0u);
constexpr HRESULT DPNERR_UNINITIALIZED = static_cast<HRESULT>(0x801580D0u);
constexpr HRESULT DPNERR_ADDRESSING = static_cast<HRESULT>(0x801580E0u);
constexpr HRESULT DPNERR_DOESNOTEXIST = static_cast<HRESULT>(0x801580F0u);

// Send flags.
constexpr DWORD DPNSEND_GUARANTEED = 0x0008;
constexpr DWORD DPNSEND_NOLOOPBACK = 0x0020;
// Receive flags.
constexpr DWORD DPNRECEIVE_GUARANTEED = 0x0001;
// Connect flags.
constexpr DWORD DPNCONNECT_SYNC = 0x0001;
// Cancel flags.
constexpr DWORD DPNCANCEL_ENUM = 0x0010;
constexpr DWORD DPNCANCEL_SEND = 0x0200;
// Session flags.
constexpr DWORD DPNSESSION_CLIENT_SERVER = 0x0001;
// Player-info flags.
constexpr DWORD DPNINFO_NAME = 0x0001;
constexpr DWORD DPNINFO_DATA = 0x0002;

// Reasons of a destroy-player message.
constexpr DWORD DPNDESTROYPLAYERREASON_NORMAL = 1;
constexpr DWORD DPNDESTROYPLAYERREASON_CONNECTIONLOST = 2;
constexpr DWORD DPNDESTROYPLAYERREASON_SESSIONTERMINATED = 3;
constexpr DWORD DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER = 4;

// Address component types.
constexpr DWORD DPNA_DATATYPE_STRING = 1; // UTF-16, the size counts the terminator
constexpr DWORD DPNA_DATATYPE_DWORD = 2;
constexpr DWORD DPNA_DATATYPE_GUID = 3;
constexpr DWORD DPNA_DATATYPE_BINARY = 4;
constexpr DWORD DPNA_DATATYPE_STRING_ANSI = 5;
extern const char16_t DPNA_KEY_HOSTNAME[];
extern const char16_t DPNA_KEY_PORT[];
extern const char16_t DPNA_KEY_PROVIDER[];

using PFNDPNMESSAGEHANDLER = HRESULT (*)(void* context, DWORD messageId, void* message);

struct DPN_BUFFER_DESC {
    DWORD dwBufferSize;
    BYTE* pBufferData;
};

struct DPN_APPLICATION_DESC {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidInstance;
    GUID guidApplication;
    DWORD dwMaxPlayers; // 0: no limit
    DWORD dwCurrentPlayers;
    char16_t* pwszSessionName;
    char16_t* pwszPassword;
    void* pvReservedData;
    DWORD dwReservedDataSize;
    void* pvApplicationReservedData;
    DWORD dwApplicationReservedDataSize;
};

struct DPN_PLAYER_INFO {
    DWORD dwSize;
    DWORD dwInfoFlags;
    char16_t* pwszName;
    void* pvData;
    DWORD dwDataSize;
    DWORD dwPlayerFlags;
};

struct IDirectPlay8Address;

struct DPNMSG_CREATE_PLAYER {
    DWORD dwSize;
    DPNID dpnidPlayer;
    void* pvPlayerContext;
};

struct DPNMSG_DESTROY_PLAYER {
    DWORD dwSize;
    DPNID dpnidPlayer;
    void* pvPlayerContext;
    DWORD dwReason;
};

struct DPNMSG_RECEIVE {
    DWORD dwSize;
    DPNID dpnidSender;
    void* pvPlayerContext;
    BYTE* pReceiveData;
    DWORD dwReceiveDataSize;
    DPNHANDLE hBufferHandle;
    DWORD dwReceiveFlags; // DPNRECEIVE_GUARANTEED: it was sent guaranteed
};

struct DPNMSG_TERMINATE_SESSION {
    DWORD dwSize;
    HRESULT hResultCode;
    void* pvTerminateData;
    DWORD dwTerminateDataSize;
};

struct DPNMSG_ENUM_HOSTS_RESPONSE {
    DWORD dwSize;
    IDirectPlay8Address* pAddressSender; // the handler duplicates what it keeps
    IDirectPlay8Address* pAddressDevice;
    const DPN_APPLICATION_DESC* pApplicationDescription;
    void* pvResponseData;
    DWORD dwResponseDataSize;
    void* pvUserContext;
    DWORD dwRoundTripLatencyMS;
};

// An address: named components. The service provider is the GUID component
// "provider"; IP addresses use "hostname" (a string) and "port" (a DWORD).
struct IDirectPlay8Address : IUnknown {
    virtual HRESULT SetSP(const GUID* npProvider) = 0;
    virtual HRESULT GetSP(GUID* npProvider) = 0;
    virtual HRESULT Clear() = 0;
    // Adds a component or replaces the one of that name (names ignore case).
    virtual HRESULT AddComponent(const char16_t* npName, const void* npData, DWORD size, DWORD type) = 0;
    // *npSize in: the buffer's size, out: the component's size
    // (DPNERR_BUFFERTOOSMALL when it does not fit).
    virtual HRESULT GetComponentByName(const char16_t* npName, void* npBuffer, DWORD* npSize, DWORD* npType) = 0;
    virtual HRESULT GetNumComponents(DWORD* npCount) = 0;
    // *npNameChars and *npSize as GetComponentByName's size; the name's
    // count includes its terminator.
    virtual HRESULT GetComponentByIndex(DWORD index, char16_t* npName, DWORD* npNameChars, void* npBuffer,
                                        DWORD* npSize, DWORD* npType) = 0;
    virtual HRESULT Duplicate(IDirectPlay8Address** npCopy) = 0;
    virtual HRESULT SetEqual(IDirectPlay8Address* npOther) = 0;
};

struct IDirectPlay8Server : IUnknown {
    virtual HRESULT Initialize(void* npContext, PFNDPNMESSAGEHANDLER handler, DWORD flags) = 0;
    // Hosts on the first device address ("port" absent or 0: any free port).
    virtual HRESULT Host(const DPN_APPLICATION_DESC* npDesc, IDirectPlay8Address** npDevices, DWORD deviceCount,
                         const void* npSecurity, const void* npCredentials, void* npPlayerContext, DWORD flags) = 0;
    virtual HRESULT SendTo(DPNID player, const DPN_BUFFER_DESC* npBuffers, DWORD bufferCount, DWORD timeOutMs,
                           void* npContext, DPNHANDLE* npHandle, DWORD flags) = 0;
    // The player info, name after the record in the caller's buffer;
    // DPNERR_INVALIDPLAYER for the host player or an unknown id.
    virtual HRESULT GetClientInfo(DPNID player, DPN_PLAYER_INFO* npInfo, DWORD* npSize, DWORD flags) = 0;
    virtual HRESULT DestroyClient(DPNID player, const void* npData, DWORD size, DWORD flags) = 0;
    virtual HRESULT GetSendQueueInfo(DPNID player, DWORD* npMessages, DWORD* npBytes, DWORD flags) = 0;
    virtual HRESULT ReturnBuffer(DPNHANDLE buffer, DWORD flags) = 0;
    // DPNCANCEL_SEND drops every queued send, DPNCANCEL_ENUM does nothing here.
    virtual HRESULT CancelAsyncOperation(DPNHANDLE operation, DWORD flags) = 0;
    // The address the session listens on (127.0.0.1 and the bound port).
    virtual HRESULT GetLocalHostAddresses(IDirectPlay8Address** npAddresses, DWORD* npCount, DWORD flags) = 0;
    virtual HRESULT Close(DWORD flags) = 0;
};

struct IDirectPlay8Client : IUnknown {
    virtual HRESULT Initialize(void* npContext, PFNDPNMESSAGEHANDLER handler, DWORD flags) = 0;
    virtual HRESULT SetClientInfo(const DPN_PLAYER_INFO* npInfo, void* npContext, DPNHANDLE* npHandle,
                                  DWORD flags) = 0;
    // count, retry interval and time-out of 0 mean forever, the default
    // interval (500 ms) and forever.
    virtual HRESULT EnumHosts(const DPN_APPLICATION_DESC* npDesc, IDirectPlay8Address* npHost,
                              IDirectPlay8Address* npDevice, const void* npUserData, DWORD userDataSize,
                              DWORD count, DWORD retryMs, DWORD timeOutMs, void* npContext, DPNHANDLE* npHandle,
                              DWORD flags) = 0;
    // DPNCANCEL_ENUM stops the enumeration, DPNCANCEL_SEND drops queued sends.
    virtual HRESULT CancelAsyncOperation(DPNHANDLE operation, DWORD flags) = 0;
    // Only DPNCONNECT_SYNC: returns when the server accepted or refused.
    virtual HRESULT Connect(const DPN_APPLICATION_DESC* npDesc, IDirectPlay8Address* npHost,
                            IDirectPlay8Address* npDevice, const void* npSecurity, const void* npCredentials,
                            const void* npData, DWORD dataSize, void* npContext, DPNHANDLE* npHandle,
                            DWORD flags) = 0;
    virtual HRESULT Send(const DPN_BUFFER_DESC* npBuffers, DWORD bufferCount, DWORD timeOutMs, void* npContext,
                         DPNHANDLE* npHandle, DWORD flags) = 0;
    virtual HRESULT GetSendQueueInfo(DWORD* npMessages, DWORD* npBytes, DWORD flags) = 0;
    virtual HRESULT ReturnBuffer(DPNHANDLE buffer, DWORD flags) = 0;
    virtual HRESULT Close(DWORD flags) = 0;
};

// Creates a server, client or address object (one reference).
HRESULT DirectPlay8Create(const GUID& classId, void** npObject);
