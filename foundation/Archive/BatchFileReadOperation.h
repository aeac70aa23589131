// A holder of a folder read that a client can ask to deliver one file of the
// folder now (for instance a picture about to be drawn before its data came).
#pragma once

class BatchFileReadOperation
{
public:
    // Finishes the folder read up to the named file (a path inside the
    // folder); nothing for a null name.
    virtual void CompleteRead(const char* npFileName) = 0;

protected:
    ~BatchFileReadOperation() = default;
};
