// Setting the process's environment from a test, in the way child
// processes and loaded libraries see it on every platform.
#pragma once

#include <string>

void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);
