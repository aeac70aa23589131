// What the developer tool answers to a message: any bytes are carried out or
// refused as whole frames and end the wait, never a read outside a frame or a
// wait without end.
#include <cstdint>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

#include "app/DebugLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int pair[2];
    if (size > 100000 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    // The tool's answers, then the tool hangs up.
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(pair[1], data + written, size - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    shutdown(pair[1], SHUT_WR);
    DebugLink::AttachForTesting(pair[0]);
    const int32_t path[] = {1, 10, 20};
    for (int i = 0; i < 4 && DebugLink::HasTool(); ++i)
        DebugLink::SendPath(i, path);
    DebugLink::CloseForTesting();
    close(pair[1]);
    return 0;
}
