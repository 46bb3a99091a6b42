/*
 * Changes the calling process's own environment through setenv and unsetenv.
 */
#include "support/environment.h"

#include <stdlib.h>

// The 1 replaces an existing value.
void set_environment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void unset_environment(const std::string& name) { ::unsetenv(name.c_str()); }
