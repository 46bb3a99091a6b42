/*
 * Makes a write to a dropped connection fail with EPIPE instead of raising a fatal signal.
 */
#include <signal.h>

#include "platform/sockets.h"

namespace platform {

void ignore_broken_connections() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
