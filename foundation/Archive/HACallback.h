// Receiver of archive folder reads (HarnelArchive::BatchRead and friends).
#pragma once

#include "platform/core/Types.h"

class HACallback
{
public:
    // One expanded file of the folder being read. The data is valid only during
    // the call. `delivered` counts the files handed over before this one; `key`
    // is the request's key (-1 for a synchronous read). Returning 1 ends the
    // request; any other value continues.
    virtual int OnFile(const char* npFolder, const char* npName, const BYTE* npData, DWORD size,
                       int delivered, int key) = 0;
    // The request has ended: delivered everything, stopped by OnFile, or cancelled.
    virtual void OnFinished(int key) = 0;

protected:
    ~HACallback() = default;
};
