taskscope_fuzzer(fuzz_cache_loader ${CMAKE_CURRENT_LIST_DIR}/fuzz_cache_loader.cpp LIBS ts_state)
taskscope_fuzzer(fuzz_checkpoint_loader ${CMAKE_CURRENT_LIST_DIR}/fuzz_checkpoint_loader.cpp LIBS ts_state)
taskscope_fuzzer(fuzz_options ${CMAKE_CURRENT_LIST_DIR}/fuzz_options.cpp LIBS ts_driver)
