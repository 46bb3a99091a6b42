// The report page's assets, compiled into the program at build time
// (web/embed_assets.mjs) so that the page it writes opens offline with
// nothing beside it. Static data: no ownership, safe from any thread.
#pragma once

#include <string_view>

namespace report_html {

struct WebAssets {
    std::string_view page;        // the page skeleton with its {{...}} slots
    std::string_view style;       // report.css
    std::string_view script;      // report.js: builds the page from the data
    std::string_view vega;        // the chart libraries, in load order
    std::string_view vega_lite;
    std::string_view vega_embed;
};

const WebAssets& web_assets();

}  // namespace report_html
