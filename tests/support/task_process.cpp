/*
 * The waiting and binary lookup common to both platforms, built on each platform's ended().
 */
#include "support/task_process.h"

#include <chrono>
#include <cstdlib>
#include <thread>

bool TaskProcess::wait_end(double seconds, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ended(status)) {
        // Tested after ended(), so even a wait of 0 seconds checks the process once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string task_binary() {
    const char* binary = std::getenv("TASKSCOPE_BINARY");
    return binary ? binary : "";
}
