# The substitute GUI RPC client and its socket helpers, for the programs
# outside the test suite that serve client replies: the benchmark and the
# fuzz targets. (The test suites compile the same files with the rest of
# their support code.)
set(support ${CMAKE_SOURCE_DIR}/tests/support)
add_library(ts_substitute_client STATIC
  ${support}/fake_client.cpp ${support}/client_xml.cpp ${support}/free_port.cpp
  ${support}/posix/test_sockets.cpp)
target_include_directories(ts_substitute_client PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ts_substitute_client PUBLIC pthread)
