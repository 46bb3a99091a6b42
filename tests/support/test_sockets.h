// The socket calls of the test servers (the substitute client, free_port),
// written once for POSIX and Windows: sockets are ints, as BOINC's own
// client code has them on both.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace test_sockets {

void start();  // once per process before the first socket (Windows needs it)
void close_socket(int fd);
void set_nonblocking(int fd);
pollfd poll_entry(int fd, short events);
// Waits as poll() does; < 0 on an error other than an interruption.
int poll_sockets(pollfd* fds, unsigned count, int timeout_ms);
// send() without a SIGPIPE where a peer has gone.
int send_bytes(int fd, const char* data, size_t size);
// The calling thread takes none of the signals tests raise (POSIX).
void block_signals();

}  // namespace test_sockets
