// The device-object interface of the two font classes: the font table calls
// these at the framework's fixed points (creation, reset, release).
#pragma once

#include "platform/core/Types.h"

class DeviceObject {
public:
    virtual ~DeviceObject() = default;
    virtual HRESULT Reserved0() { return 0; }
    virtual HRESULT Reserved1() { return 0; }
    virtual HRESULT RestoreDeviceObjects() { return 0; }
    virtual HRESULT InvalidateDeviceObjects() { return 0; }
    virtual HRESULT DeleteDeviceObjects() { return 0; }
    virtual HRESULT Reserved5() { return 0; }
};
