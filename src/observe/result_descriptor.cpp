#include "observe/result_descriptor.h"

std::string descriptor_text(const ResultDescriptor& d) {
    return d.p_model + ";" + d.project_name + ";" + d.app + ";" + d.platform + ";" + d.plan_class;
}

std::optional<ResultDescriptor> read_descriptor(const std::string& text) {
    // The last four fields, last first; what is left before them is the model.
    std::string fields[4];
    size_t end = text.size();
    for (std::string& field : fields) {
        const size_t semi = end == 0 ? std::string::npos : text.rfind(';', end - 1);
        if (semi == std::string::npos) return std::nullopt;
        field = text.substr(semi + 1, end - semi - 1);
        end = semi;
    }
    return ResultDescriptor{text.substr(0, end), fields[3], fields[2], fields[1], fields[0]};
}
