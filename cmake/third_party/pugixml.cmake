# pugixml as a static library with a CMake package, so that the task's
# find_package(pugixml) finds pugixml::pugixml in the prefix.
add_library(pugixml STATIC ${PUGIXML_SRC}/src/pugixml.cpp)
target_include_directories(pugixml PUBLIC
  $<BUILD_INTERFACE:${PUGIXML_SRC}/src> $<INSTALL_INTERFACE:include>)

install(TARGETS pugixml EXPORT pugixml-targets ARCHIVE DESTINATION lib)
install(FILES ${PUGIXML_SRC}/src/pugixml.hpp ${PUGIXML_SRC}/src/pugiconfig.hpp DESTINATION include)
install(EXPORT pugixml-targets NAMESPACE pugixml:: FILE pugixml-config.cmake DESTINATION lib/cmake/pugixml)
