// The result descriptor: "MODEL;PROJECT;APP|FRIENDLY;PLATFORM;PLAN_CLASS",
// a result's Result entry, made at first sight and carried by most of its
// records. Written and read back here only. A processor model may hold a
// ";", so the text is read from its end.
#pragma once

#include <optional>
#include <string>

struct ResultDescriptor {
    std::string p_model;
    std::string project_name;
    std::string app;  // application name "|" user-friendly name
    std::string platform;
    std::string plan_class;
};

std::string descriptor_text(const ResultDescriptor& descriptor);

// The fields of a text descriptor_text made; none for a text of fewer
// than five fields.
std::optional<ResultDescriptor> read_descriptor(const std::string& text);
