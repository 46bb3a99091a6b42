// Fills the page skeleton: style, chart libraries, the report's data (JSON
// from JsonWriter) and the script that draws it. The result is one
// self-contained HTML document.
#pragma once

#include <string>
#include <string_view>

namespace report_html {

std::string render_page(std::string_view data_json);

}  // namespace report_html
