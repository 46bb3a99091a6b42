#include "platform/sockets.h"

namespace platform {

// Windows sockets report a dropped connection as an error, never a signal.
void ignore_broken_connections() {}

}  // namespace platform
