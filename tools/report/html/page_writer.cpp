/*
 * Cuts the page skeleton at its slots and puts the style, the chart libraries, the data and the
 * drawing script in their place. It is a single pass from front to back, so the slot list must
 * follow the skeleton's order.
 */
#include "page_writer.h"

#include "web_assets.h"

namespace report_html {

namespace {

void append_script(std::string& out, std::string_view code) {
    out += "<script>\n";
    out += code;
    out += "\n</script>\n";
}

}  // namespace

std::string render_page(std::string_view data_json) {
    const WebAssets& assets = web_assets();
    std::string libraries;
    for (std::string_view lib : {assets.vega, assets.vega_lite, assets.vega_embed}) append_script(libraries, lib);
    const std::pair<std::string_view, std::string_view> slots[] = {
        {"{{style}}", assets.style},
        {"{{libraries}}", libraries},
        {"{{data}}", data_json},
        {"{{script}}", assets.script},
    };
    std::string page;
    page.reserve(assets.page.size() + libraries.size() + data_json.size() + assets.style.size() + assets.script.size());
    std::string_view rest = assets.page;
    // The slots stand in the skeleton in this order, each once.
    for (const auto& [slot, text] : slots) {
        // Searches only what is left of the skeleton, never inserted text, so a "{{script}}"
        // within the data stays as it is.
        const size_t at = rest.find(slot);
        // A slot the skeleton lacks is skipped along with its text.
        if (at == std::string_view::npos) continue;
        page.append(rest.substr(0, at));
        page.append(text);
        rest.remove_prefix(at + slot.size());
    }
    page.append(rest);
    return page;
}

}  // namespace report_html
