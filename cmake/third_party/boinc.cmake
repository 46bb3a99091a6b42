# libboinc_api.a and libboinc.a as BOINC's lib/Makefile.mingw builds them,
# with the GUI RPC client the task talks to its client through added to
# libboinc.a, and BOINC's headers.
if(NOT WIN32)
  message(FATAL_ERROR "BOINC's libraries are built here for Windows only")
endif()

set(boinc_lib_sources
  app_ipc base64 coproc diagnostics diagnostics_win filesys hostinfo md5 md5_file
  mem_usage mfile miofile opencl_boinc procinfo_win procinfo proc_control parse prefs
  proxy_info str_util shmem stackwalker_win url util win_util wslinfo
  # the GUI RPC client
  gui_rpc_client gui_rpc_client_ops network cc_config notice keyword)
list(TRANSFORM boinc_lib_sources PREPEND ${BOINC_SRC}/lib/)
list(TRANSFORM boinc_lib_sources APPEND .cpp)

add_library(boinc STATIC ${boinc_lib_sources})
add_library(boinc_api STATIC ${BOINC_SRC}/api/boinc_api.cpp ${BOINC_SRC}/api/graphics2_util.cpp)

foreach(library boinc boinc_api)
  target_include_directories(${library} PRIVATE
    ${BOINC_SRC} ${BOINC_SRC}/lib ${BOINC_SRC}/api ${BOINC_SRC}/win_build)
  # Makefile.mingw's definitions. Its release builds keep BOINC's trace
  # lines on (they would reach the task's standard error): the header
  # forced in first turns them off.
  target_compile_definitions(${library} PRIVATE
    EINSTEINATHOME_CROSS_BUILD MINGW_WIN32 HAVE_STRCASECMP
    _WINDOWS _WIN32 WIN32 WINVER=0x0501 _WIN32_WINNT=0x0501 _MT BOINC NODB _CONSOLE)
  target_compile_options(${library} PRIVATE
    "SHELL:-include ${BOINC_SRC}/version.h" "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/boinc_no_trace.h"
    -fexceptions -w)
endforeach()

install(TARGETS boinc boinc_api ARCHIVE DESTINATION lib)
file(GLOB boinc_headers ${BOINC_SRC}/api/*.h ${BOINC_SRC}/lib/*.h)
install(FILES ${boinc_headers} ${BOINC_SRC}/version.h ${BOINC_SRC}/win_build/config.h
  DESTINATION include/boinc)
