// The exception family: thrown for conditions the program cannot survive.
//
// These are plain value classes without virtual operations; they are thrown
// and caught by value (or by reference to the exact class caught). Copying an
// exception shares its message block, so throwing costs one pointer copy.
//
// Hierarchy:
//   Exception            base; also thrown as such (e.g. by the video player)
//   +- Error             common base of internal and system errors
//   |  +- InternalError  message is a short tag naming the failing step
//   |  +- SystemError    a system call failed; keeps the result code
//   |  +- GeneralError   named by the program entry's handler
//   +- Interrupt         a builder was asked to stop (empty message)
//
// The program entry catches GeneralError before InternalError, Error,
// Interrupt and Exception; GeneralError sits below Error so that order works.
#pragma once

#include "foundation/Str/StringBase.h"
#include "platform/core/Types.h"

namespace Orvel {

class Exception
{
public:
    Exception() = default;
    explicit Exception(const StringBase& message) : _message(message) {}
    explicit Exception(const char* npMessage) : _message(npMessage) {}

    // A copy of the message (shares the block).
    StringBase GetMessage() const { return _message; }

protected:
    StringBase _message;
};

class Error : public Exception
{
public:
    using Exception::Exception;

protected:
    Error() = default;
};

class InternalError : public Error
{
public:
    explicit InternalError(const char* npTag) : Error(npTag) {}
    explicit InternalError(const StringBase& tag) : Error(tag) {}
};

class SystemError : public Error
{
public:
    // The message is the tag followed by the code as eight hexadecimal digits
    // in parentheses: "tag(8876017c)".
    SystemError(const char* npTag, HRESULT code)
        : Error(StringBase::Format("%s(%08x)", npTag ? npTag : "", static_cast<unsigned>(code))), _code(code)
    {
    }

    HRESULT GetCode() const { return _code; }

private:
    HRESULT _code = 0;
};

class GeneralError : public Error
{
public:
    using Error::Error;
    GeneralError() = default;
};

class Interrupt : public Exception
{
public:
    Interrupt() = default;
};

} // namespace Orvel
