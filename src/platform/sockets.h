// Network start-up the operating system may need before the first connection.
#pragma once

namespace platform {

// Starts the socket layer once per process; its outcome is not needed.
void start_sockets();

}  // namespace platform
