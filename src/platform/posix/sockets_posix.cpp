/*
 * Bounds socket receives through SO_RCVTIMEO; start-up does nothing here.
 */
#include "platform/sockets.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace platform {

// POSIX sockets need no start-up.
void start_sockets() {}

void set_receive_timeout(int socket, int32_t milliseconds) {
    timeval limit;
    // 1500 ms becomes 1 s and 500000 us; 0 means no limit.
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

}  // namespace platform
