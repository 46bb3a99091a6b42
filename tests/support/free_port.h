// A TCP port on the loopback interface that nothing listens on at the
// moment of the call, for a client or substitute started by a test.
#pragma once

int free_port();
