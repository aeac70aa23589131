// What the parts of the session layer share.
#pragma once

#include <string>

#include "platform/dplay8/DPlay8.h"

namespace dplay8 {

// Component names compare without regard to ASCII letter case.
bool SameName(const std::u16string& a, const char16_t* npB);
IDirectPlay8Address* NewAddress();
// The "hostname" (empty when none) and "port" (0 when none) of an address;
// false when they are there but malformed.
bool ReadHostAndPort(IDirectPlay8Address* npAddress, std::string* npHost, uint16_t* npPort);
// A TCP/IP address of a dotted host and a port.
IDirectPlay8Address* MakeIpAddress(const std::string& host, uint16_t port);
IDirectPlay8Server* NewServer();
IDirectPlay8Client* NewClient();

} // namespace dplay8
