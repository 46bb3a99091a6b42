# The Linux release build (scripts/release/linux.sh), configured with
# -DTASKSCOPE_BOINC_SOURCE=<BOINC 7.20.5> -DTASKSCOPE_PUGIXML_SOURCE=<pugixml>.
# BOINC's runtime and base library and pugixml are compiled from source into
# static archives, the C++ runtime is linked in, and unused sections are
# dropped: the program then needs only the C library's own shared objects, at
# the symbol versions of the glibc it was built against (and no newer ones
# pulled in by code it never calls, such as BOINC's exp and log users).

add_compile_options(-ffunction-sections -fdata-sections)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  # GCC's notes that GCC 7.1 changed how some arguments are passed: every
  # part of the program is built by one compiler here.
  add_compile_options(-Wno-psabi)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Large files, as BOINC's configure sets them up on a 32-bit host: sizes of
  # files and directories past 2 GiB.
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
add_link_options(-static-libstdc++ -static-libgcc LINKER:--gc-sections)

set(boinc ${TASKSCOPE_BOINC_SOURCE})
# BOINC's configure output for this tag; lib/ and api/ read only its HAVE_* checks.
set(TASKSCOPE_BOINC_CONFIG "${boinc}/generated/linux" CACHE PATH "Folder of BOINC's configured config.h")
set(boinc_config ${TASKSCOPE_BOINC_CONFIG})

# What the task, its tools and tests call into, and what that calls.
set(boinc_lib_sources
  app_ipc base64 cc_config coproc diagnostics filesys gui_rpc_client gui_rpc_client_ops
  hostinfo keyword md5 md5_file mem_usage mfile miofile msg_log network notice opencl_boinc
  parse prefs proc_control procinfo procinfo_unix project_init proxy_info shmem str_util synch
  unix_util url util wslinfo)
list(TRANSFORM boinc_lib_sources PREPEND ${boinc}/lib/)
list(TRANSFORM boinc_lib_sources APPEND .cpp)

add_library(boinc_base STATIC ${boinc_lib_sources})
target_include_directories(boinc_base SYSTEM PUBLIC ${boinc}/api ${boinc}/lib ${boinc} ${boinc_config})
# BOINC's own code, as its makefiles build it: its warnings are not ours.
target_compile_options(boinc_base PRIVATE -w)
target_link_libraries(boinc_base PUBLIC pthread ${CMAKE_DL_LIBS})

add_library(boinc_api STATIC ${boinc}/api/boinc_api.cpp)
target_compile_options(boinc_api PRIVATE -w)
target_link_libraries(boinc_api PUBLIC boinc_base)

add_library(boinc_libs INTERFACE)
target_link_libraries(boinc_libs INTERFACE boinc_api boinc_base)

add_library(pugixml_static STATIC ${TASKSCOPE_PUGIXML_SOURCE}/src/pugixml.cpp)
target_include_directories(pugixml_static SYSTEM PUBLIC ${TASKSCOPE_PUGIXML_SOURCE}/src)
add_library(pugixml::pugixml ALIAS pugixml_static)

# taskscope_release_program(TARGET): what a released program needs beyond
# the other targets. A 32-bit ARM program built here would call fcntl at
# glibc 2.28's version; it is sent to the target's first one instead.
function(taskscope_release_program target)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/old_glibc_fcntl.c)
    target_link_options(${target} PRIVATE LINKER:--wrap=fcntl64 LINKER:--wrap=fcntl)
  endif()
endfunction()
