#include "platform/sockets.h"

namespace platform {

// POSIX sockets need no start-up.
void start_sockets() {}

}  // namespace platform
