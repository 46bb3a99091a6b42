// Network start-up the operating system may need before the first
// connection, and the socket options the client requests set.
#pragma once

#include <cstdint>

namespace platform {

// Starts the socket layer once per process; its outcome is not needed.
void start_sockets();

// A peer that drops a connection while the task writes to it fails that
// request only; it must not end the process (call after the BOINC start-up,
// which installs its own handlers).
void ignore_broken_connections();

// Bounds how long one receive on a connected socket waits for data.
void set_receive_timeout(int socket, int32_t milliseconds);

}  // namespace platform
