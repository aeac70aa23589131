// Records the calls a software device receives and fails chosen ones.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d8/D3D8.h"

struct DeviceCall {
    std::string method;
    DWORD a, b;
    bool operator==(const DeviceCall& o) const { return method == o.method && a == o.a && b == o.b; }
};

inline std::ostream& operator<<(std::ostream& os, const DeviceCall& c)
{
    return os << c.method << "(" << c.a << ", " << c.b << ")";
}

class Recorder : public D3D8CallObserver {
public:
    std::vector<DeviceCall> calls;
    std::string failMethod;
    // The wildcard is itself a DWORD value, so a first argument of ~0 cannot be singled out.
    DWORD failA = ~0u; // ~0: any first argument
    HRESULT failCode = E_FAIL;

    // The call is stored before the failure is decided, so failed calls are counted too. With
    // failMethod "SetTexture" and failA 1, a call with first argument 0 returns S_OK and one with
    // 1 returns failCode.
    HRESULT OnDeviceCall(const char* method, DWORD a, DWORD b) override
    {
        calls.push_back({method, a, b});
        if (!failMethod.empty() && failMethod == method && (failA == ~0u || failA == a))
            return failCode;
        return S_OK;
    }
    int Count(const std::string& method) const
    {
        int n = 0;
        for (const DeviceCall& c : calls)
            n += c.method == method;
        return n;
    }
    // Returns copies in the order the calls arrived, so a test can compare the sequence for one
    // method and ignore the calls between.
    std::vector<DeviceCall> Only(const std::string& method) const
    {
        std::vector<DeviceCall> out;
        for (const DeviceCall& c : calls)
            if (c.method == method)
                out.push_back(c);
        return out;
    }
};
