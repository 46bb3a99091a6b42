// Sets the scenario a substitute vendor library plays (TS_CUDA, TS_CAL,
// TS_OPENCL) for one scope. Guarded detections run in a child that
// inherits it; the substitutes read it at every call.
#pragma once

#include <cstdlib>
#include <string>

#include "support/environment.h"

class SubstituteScenario {
public:
    SubstituteScenario(const char* variable, const std::string& scenario) : variable_(variable) {
        const char* old = std::getenv(variable);
        had_ = old != nullptr;
        if (had_) old_ = old;
        set_environment(variable, scenario);
    }
    ~SubstituteScenario() {
        if (had_) set_environment(variable_, old_);
        else unset_environment(variable_);
    }
    SubstituteScenario(const SubstituteScenario&) = delete;
    SubstituteScenario& operator=(const SubstituteScenario&) = delete;

private:
    const char* variable_;
    bool had_ = false;
    std::string old_;
};

// A substitute variant that lacks an entry point, loaded by path
// (`library`: the platform's name for it).
inline std::string substitute_variant(const std::string& variant, const std::string& library) {
    return std::string(SUBSTITUTE_DIR) + "/" + variant + "/" + library;
}

// A library name the loader finds nowhere.
inline const char* absent_library() { return "libtaskscope-absent.so.1"; }
