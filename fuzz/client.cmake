# The client's two kinds of text: its client_state.xml with the lookups
# over it, and its GUI RPC replies, served by the substitute client.
# Both print the task's diagnostics for most inputs: stderr is closed
# (libFuzzer keeps its own reports).
taskscope_fuzzer(fuzz_client_state ${CMAKE_CURRENT_LIST_DIR}/fuzz_client_state.cpp LIBS ts_observe
                 ARGS -close_fd_mask=2)
target_include_directories(fuzz_client_state PRIVATE ${CMAKE_SOURCE_DIR}/tests)

taskscope_fuzzer(fuzz_rpc_replies ${CMAKE_CURRENT_LIST_DIR}/fuzz_rpc_replies.cpp LIBS ts_observe ts_host
                 ARGS -close_fd_mask=2)
target_link_libraries(fuzz_rpc_replies PRIVATE ts_substitute_client)
