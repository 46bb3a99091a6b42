// Network start-up the operating system may need before the first
// connection, and the socket options the client requests set.
#pragma once

#include <cstdint>

namespace platform {

// Starts the socket layer once per process; its outcome is not needed.
void start_sockets();

// Bounds how long one receive on a connected socket waits for data.
void set_receive_timeout(int socket, int32_t milliseconds);

}  // namespace platform
