// Setting the process's environment from a test, in the way child
// processes and loaded libraries see it on every platform.
#pragma once

#include <cstdlib>
#include <string>

void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// Sets one variable for one scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        set_environment(name, value);
    }
    ~ScopedVariable() {
        if (had_) set_environment(name_, old_);
        else unset_environment(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};
