#include "support/environment.h"

#include <windows.h>

#include <stdlib.h>

// The C runtime's copy is what getenv reads (in the program and in the
// libraries sharing its runtime); the system's is what a new process gets.
void set_environment(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
    ::SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void unset_environment(const std::string& name) {
    ::_putenv_s(name.c_str(), "");
    ::SetEnvironmentVariableA(name.c_str(), nullptr);
}
