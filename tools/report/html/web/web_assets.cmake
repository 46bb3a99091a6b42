# The report page's assets compiled into a C++ source, for the report tool's
# build (tools/report/html) and on its own (CMakeLists.txt beside this file).
# The chart libraries come from npm, pinned by package-lock.json, installed
# into the build tree with `npm ci` and compiled in with the page's own
# script and style, so the page the program writes opens offline.
# Sets report_web_assets_cpp to the generated file.
find_program(NODE_EXECUTABLE node REQUIRED)
find_program(NPM_EXECUTABLE npm REQUIRED)

set(web_src ${CMAKE_CURRENT_LIST_DIR})
set(web_bin ${CMAKE_CURRENT_BINARY_DIR}/web)
file(MAKE_DIRECTORY ${web_bin})
set(REPORT_WEB_MODULES ${web_bin}/node_modules CACHE INTERNAL "npm packages of the report page and its test")
# --prefer-offline: a second build tree (the sanitizer build) installs from npm's cache.
add_custom_command(
  OUTPUT ${web_bin}/node_modules/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E copy ${web_src}/package.json ${web_src}/package-lock.json ${web_bin}
  COMMAND ${NPM_EXECUTABLE} ci --prefer-offline --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${web_bin}
  DEPENDS ${web_src}/package.json ${web_src}/package-lock.json
  COMMENT "Installing the report page's chart libraries (npm ci)"
  VERBATIM)

# In the order of the fields of report_html::WebAssets.
set(report_web_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp)
set(assets
  page=${web_src}/page.html
  style=${web_src}/report.css
  script=${web_src}/report.js
  vega=${web_bin}/node_modules/vega/build/vega.min.js
  vega_lite=${web_bin}/node_modules/vega-lite/build/vega-lite.min.js
  vega_embed=${web_bin}/node_modules/vega-embed/build/vega-embed.min.js)
add_custom_command(
  OUTPUT ${report_web_assets_cpp}
  COMMAND ${NODE_EXECUTABLE} ${web_src}/embed_assets.mjs ${report_web_assets_cpp} ${assets}
  DEPENDS ${web_src}/embed_assets.mjs ${web_src}/page.html ${web_src}/report.css ${web_src}/report.js
          ${web_bin}/node_modules/.package-lock.json
  COMMENT "Compiling the report page's assets into the program"
  VERBATIM)
