// The Win32 system services behind the platform layer: processors, the
// processor clock, the working directory, 64-bit file sizes and sockets.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/cpu_clock.h"
#include "platform/file_status.h"
#include "platform/processors.h"
#include "platform/sockets.h"
#include "platform/working_directory.h"

namespace {

// These tests call the platform layer against the running Windows system and compare its answers
// with state they set up through Win32 and Winsock directly. Files and directories go under names
// from temp_path, which carry the process id so that simultaneous runs do not collide, and each
// test removes what it made.
std::string temp_path(const std::string& name) {
    char dir[MAX_PATH];
    DWORD length = GetTempPathA(sizeof dir, dir);
    // GetTempPathA ends its path with a backslash, so no separator is added.
    return std::string(dir, length) + "taskscope-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

TEST(SystemServicesWin32, ProcessorsAndTheirClockAreMeasured) {
    EXPECT_GT(platform::processor_count(), 0);
    EXPECT_GT(platform::measure_cpu_mhz(), 0);
}

TEST(SystemServicesWin32, WorkingDirectoryFollowsTheProcess) {
    std::string before = platform::working_directory();
    ASSERT_FALSE(before.empty());
    std::string dir = temp_path("cwd");
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    EXPECT_EQ(platform::working_directory(), dir);
    // Windows does not remove a directory that is a process's current one, so the change back
    // comes first.
    SetCurrentDirectoryA(before.c_str());
    RemoveDirectoryA(dir.c_str());
    EXPECT_EQ(platform::working_directory(), before);
}

TEST(SystemServicesWin32, FileSizesBeyondFourGibibytes) {
    std::string path = temp_path("big");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    // 5368709120 + 7 = 5368709127; a size cut to its low 32 bits would read 1073741831. The LL
    // keeps the product from overflowing int.
    size.QuadPart = 5LL * 1024 * 1024 * 1024 + 7;  // sparse where the file system allows
    bool sized = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    // Opened with share mode 0, the file has to be closed before others can open it.
    CloseHandle(file);
    // The task joins its paths with "/".
    std::string slashed = path;
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    double bytes = -1;
    if (sized) {
        EXPECT_TRUE(platform::file_size(slashed, bytes));
        EXPECT_EQ(bytes, 5368709127.0);
    }
    DeleteFileA(path.c_str());
    // Checked only after the deletion, because a failed ASSERT leaves the test at once.
    ASSERT_TRUE(sized) << "could not make a large file";

    bytes = -1;
    EXPECT_FALSE(platform::file_size(path, bytes));
    EXPECT_EQ(bytes, -1);  // left alone
}

TEST(SystemServicesWin32, ReceiveTimeoutEndsAWaitForNothing) {
    platform::start_sockets();
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    // The port stays zero, so the system picks a free one and getsockname reads it back for the
    // client.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(listen(listener, 1), 0);

    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The connection completes from the listen backlog, so one thread can connect first and accept
    // afterwards.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    SOCKET served = accept(listener, nullptr, nullptr);
    ASSERT_NE(served, INVALID_SOCKET);
    // The server never answers: without the limit this receive waits forever.
    platform::set_receive_timeout(static_cast<int>(client), 200);
    char byte;
    EXPECT_EQ(recv(client, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

    send(served, "x", 1, 0);
    // A receive that timed out must leave the connection usable for data that comes later.
    EXPECT_EQ(recv(client, &byte, 1, 0), 1);
    closesocket(served);
    closesocket(client);
    closesocket(listener);
}

}  // namespace
