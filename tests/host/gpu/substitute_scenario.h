// Sets the scenario a substitute vendor library plays (TS_CUDA, TS_CAL,
// TS_OPENCL) for one scope. Guarded detections run in a child that
// inherits it; the substitutes read it at every call.
#pragma once

#include <string>

#include "support/environment.h"

class SubstituteScenario : public ScopedVariable {
public:
    SubstituteScenario(const char* variable, const std::string& scenario) : ScopedVariable(variable, scenario) {}
};

// A substitute variant that lacks an entry point, loaded by path
// (`library`: the platform's name for it).
inline std::string substitute_variant(const std::string& variant, const std::string& library) {
    return std::string(SUBSTITUTE_DIR) + "/" + variant + "/" + library;
}

// A library name the loader finds nowhere.
inline const char* absent_library() { return "libtaskscope-absent.so.1"; }
