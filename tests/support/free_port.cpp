/*
 * Binds a socket to port 0 so that the system picks a free port, reads the number back and closes
 * the socket; nothing reserves the port afterwards.
 */
#include "support/free_port.h"

#include "support/test_sockets.h"

int free_port() {
    test_sockets::start();
    int fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    test_sockets::close_socket(fd);
    return ntohs(addr.sin_port);
}
