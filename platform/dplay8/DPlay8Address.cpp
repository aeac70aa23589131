// Addresses of the session layer: a list of named components.
#include <cstring>
#include <string>
#include <vector>

#include "platform/dplay8/DPlay8Internal.h"

// Stores an address as an ordered list of named, typed byte blobs and converts between that list
// and the host and port that the session code works with. Validation happens when a component is
// added, and lookups hand out copies through one shared helper that also reports the size needed.
// The service provider, host name and port are ordinary components under the three keys below.
// ReadHostAndPort and SetEqual go through the interface only, asking for sizes first and then
// fetching the data. The list has no lock of its own.
const char16_t DPNA_KEY_HOSTNAME[] = u"hostname";
const char16_t DPNA_KEY_PORT[] = u"port";
const char16_t DPNA_KEY_PROVIDER[] = u"provider";

namespace dplay8 {

// Walks both names in step, folding A-Z on each side, and matches only when both end together:
// "Port" equals "port", while "port" against "ports" stops at index 4 with an "s" left over and
// fails.
bool SameName(const std::u16string& a, const char16_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

namespace {

class Address final : public RefCounted<IDirectPlay8Address> {
public:
    HRESULT SetSP(const GUID* npProvider) override
    {
        if (!npProvider)
            return DPNERR_INVALIDPARAM;
        // The provider is stored like any other component, so it counts in GetNumComponents, and a
        // second call replaces it.
        return AddComponent(DPNA_KEY_PROVIDER, npProvider, sizeof(GUID), DPNA_DATATYPE_GUID);
    }
    HRESULT GetSP(GUID* npProvider) override
    {
        DWORD size = sizeof(GUID), type = 0;
        // A null npProvider is caught in Copy, which answers DPNERR_BUFFERTOOSMALL when a provider
        // is set.
        return GetComponentByName(DPNA_KEY_PROVIDER, npProvider, &size, &type);
    }
    HRESULT Clear() override
    {
        _components.clear();
        return S_OK;
    }
    HRESULT AddComponent(const char16_t* npName, const void* npData, DWORD size, DWORD type) override
    {
        // Null data is accepted only with size 0, which the type checks below then allow for
        // binary components alone.
        if (!npName || !*npName || (size && !npData) || size > kMaxComponentSize)
            return DPNERR_INVALIDPARAM;
        switch (type) {
        case DPNA_DATATYPE_DWORD:
            if (size != sizeof(DWORD))
                return DPNERR_INVALIDPARAM;
            break;
        case DPNA_DATATYPE_GUID:
            if (size != sizeof(GUID))
                return DPNERR_INVALIDPARAM;
            break;
        case DPNA_DATATYPE_STRING:
            // The size is in bytes: u"port" with its terminator takes 10, so element 10 / 2 - 1 =
            // 4 must be zero. Testing for a size below 2 first keeps that index from wrapping
            // around.
            if (size < 2 || size % 2 || static_cast<const char16_t*>(npData)[size / 2 - 1] != 0)
                return DPNERR_INVALIDPARAM;
            break;
        case DPNA_DATATYPE_STRING_ANSI:
            if (size < 1 || static_cast<const char*>(npData)[size - 1] != 0)
                return DPNERR_INVALIDPARAM;
            break;
        case DPNA_DATATYPE_BINARY:
            break;
        default:
            return DPNERR_INVALIDPARAM;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(npData);
        // The bytes are copied, so the caller may reuse its buffer once the call returns.
        Component component{npName, type, std::vector<uint8_t>(bytes, bytes + size)};
        for (Component& existing : _components)
            if (SameName(existing.name, npName)) {
                // Replacing in place keeps the component's index, though the name takes the new
                // spelling.
                existing = std::move(component);
                return S_OK;
            }
        _components.push_back(std::move(component));
        return S_OK;
    }
    HRESULT GetComponentByName(const char16_t* npName, void* npBuffer, DWORD* npSize, DWORD* npType) override
    {
        if (!npName || !npSize || !npType)
            return DPNERR_INVALIDPARAM;
        for (const Component& c : _components)
            if (SameName(c.name, npName))
                return Copy(c, npBuffer, npSize, npType);
        return DPNERR_DOESNOTEXIST;
    }
    HRESULT GetNumComponents(DWORD* npCount) override
    {
        if (!npCount)
            return DPNERR_INVALIDPARAM;
        *npCount = static_cast<DWORD>(_components.size());
        return S_OK;
    }
    HRESULT GetComponentByIndex(DWORD index, char16_t* npName, DWORD* npNameChars, void* npBuffer, DWORD* npSize,
                                DWORD* npType) override
    {
        if (!npNameChars || !npSize || !npType)
            return DPNERR_INVALIDPARAM;
        if (index >= _components.size())
            return DPNERR_DOESNOTEXIST;
        const Component& c = _components[index];
        const DWORD nameChars = static_cast<DWORD>(c.name.size() + 1);
        const bool nameFits = npName && *npNameChars >= nameChars;
        // Both fits are worked out before *npNameChars and *npSize are overwritten, since these
        // still hold the caller's capacities here. A null buffer is enough only for a component
        // without data.
        const bool dataFits = *npSize >= c.data.size() && (npBuffer || c.data.empty());
        *npNameChars = nameChars;
        *npType = c.type;
        // If either part does not fit, neither is copied, but both needed sizes and the type are
        // reported, so one call with null buffers and zero sizes is a complete size query.
        if (!nameFits || !dataFits) {
            *npSize = static_cast<DWORD>(c.data.size());
            return DPNERR_BUFFERTOOSMALL;
        }
        std::memcpy(npName, c.name.c_str(), nameChars * sizeof(char16_t));
        return Copy(c, npBuffer, npSize, npType);
    }
    HRESULT Duplicate(IDirectPlay8Address** npCopy) override
    {
        if (!npCopy)
            return DPNERR_INVALIDPARAM;
        Address* copy = new (std::nothrow) Address;
        if (!copy)
            return DPNERR_OUTOFMEMORY;
        // A deep copy: later changes to either address do not show in the other.
        copy->_components = _components;
        *npCopy = copy;
        return S_OK;
    }
    HRESULT SetEqual(IDirectPlay8Address* npOther) override
    {
        if (!npOther)
            return DPNERR_INVALIDPARAM;
        if (npOther == this)
            return S_OK;
        // Read through the interface: the other address may be any implementation.
        std::vector<Component> components;
        DWORD count = 0;
        npOther->GetNumComponents(&count);
        for (DWORD i = 0; i < count; ++i) {
            DWORD nameChars = 0, size = 0, type = 0;
            // The result is ignored because this call is expected to fail for lack of room; only
            // the sizes it reports matter.
            npOther->GetComponentByIndex(i, nullptr, &nameChars, nullptr, &size, &type);
            std::u16string name(nameChars, u'\0');
            std::vector<uint8_t> data(size);
            if (FAILED(npOther->GetComponentByIndex(i, name.data(), &nameChars, data.data(), &size, &type)))
                return DPNERR_GENERIC;
            // The reported count includes the terminator, which must not become part of the stored
            // name: "port" comes back as 5 and is cut to 4.
            name.resize(nameChars ? nameChars - 1 : 0);
            components.push_back(Component{std::move(name), type, std::move(data)});
        }
        // Replaced only after every component was read, so a failure halfway leaves this address
        // as it was.
        _components = std::move(components);
        return S_OK;
    }

private:
    static constexpr DWORD kMaxComponentSize = 4096;
    struct Component {
        std::u16string name;
        DWORD type;
        std::vector<uint8_t> data;
    };
    // On both outcomes *npSize ends up as the component's real size and *npType is set; the buffer
    // is written only when everything fits, never in part.
    static HRESULT Copy(const Component& c, void* npBuffer, DWORD* npSize, DWORD* npType)
    {
        *npType = c.type;
        if (*npSize < c.data.size() || (!npBuffer && !c.data.empty())) {
            *npSize = static_cast<DWORD>(c.data.size());
            return DPNERR_BUFFERTOOSMALL;
        }
        if (npBuffer != nullptr && !c.data.empty())
            std::memcpy(npBuffer, c.data.data(), c.data.size());
        *npSize = static_cast<DWORD>(c.data.size());
        return S_OK;
    }
    std::vector<Component> _components;
};

} // namespace

IDirectPlay8Address* NewAddress() { return new (std::nothrow) Address; }

// The outputs are reset first, so a null address or one without these components succeeds with an
// empty host and port 0, which callers take as "use the default".
bool ReadHostAndPort(IDirectPlay8Address* npAddress, std::string* npHost, uint16_t* npPort)
{
    npHost->clear();
    *npPort = 0;
    if (!npAddress)
        return true;
    DWORD port = 0, size = sizeof port, type = 0;
    if (SUCCEEDED(npAddress->GetComponentByName(DPNA_KEY_PORT, &port, &size, &type))) {
        // The range check comes before the narrowing cast, which would turn 65536 into port 0.
        if (type != DPNA_DATATYPE_DWORD || port > 0xFFFF)
            return false;
        *npPort = static_cast<uint16_t>(port);
    }
    size = 0;
    // With no buffer and size 0, a host name that has data answers "too small" and gives its size,
    // while a missing one gives another result and leaves the host empty.
    if (npAddress->GetComponentByName(DPNA_KEY_HOSTNAME, nullptr, &size, &type) == DPNERR_BUFFERTOOSMALL) {
        std::vector<uint8_t> bytes(size);
        if (FAILED(npAddress->GetComponentByName(DPNA_KEY_HOSTNAME, bytes.data(), &size, &type)))
            return false;
        if (type == DPNA_DATATYPE_STRING) {
            // Units are assembled from byte pairs, low byte first: 0x31 0x00 becomes "1". Reading
            // stops at the first zero unit, so the terminator is not added to the host.
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
                if (c == 0)
                    break;
                if (c > 0x7F)
                    return false; // host names and dotted addresses are ASCII
                npHost->push_back(static_cast<char>(c));
            }
        } else if (type == DPNA_DATATYPE_STRING_ANSI) {
            // The length is bounded by the stored size and ends at the first zero byte, keeping
            // the terminator out of the string.
            npHost->assign(reinterpret_cast<const char*>(bytes.data()), strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } else {
            return false;
        }
    }
    return true;
}

// Returns a new address that the caller must release, or null when memory runs out.
IDirectPlay8Address* MakeIpAddress(const std::string& host, uint16_t port)
{
    IDirectPlay8Address* address = NewAddress();
    if (!address)
        return nullptr;
    address->SetSP(&CLSID_DP8SP_TCPIP);
    // Each char is widened on its own, which is correct for ASCII text such as dotted addresses.
    std::u16string wide(host.begin(), host.end());
    address->AddComponent(DPNA_KEY_HOSTNAME, wide.c_str(), DWORD((wide.size() + 1) * 2), DPNA_DATATYPE_STRING);
    // Widened to a DWORD because AddComponent refuses a DWORD component of any other size.
    const DWORD value = port;
    address->AddComponent(DPNA_KEY_PORT, &value, sizeof value, DPNA_DATATYPE_DWORD);
    return address;
}

} // namespace dplay8
