# What the project's server reads of the uploaded output files, which come
# from volunteers' hosts: the record grammar, record_check's decision, the
# report's ingest into SQLite, and the report's page and CSV writers. The
# ingest prints its summary and notes for every input: stdout and stderr
# are closed (libFuzzer keeps its own reports).
if(NOT TARGET taskscope-report)
  return()
endif()

taskscope_fuzzer(fuzz_record_grammar ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_grammar.cpp LIBS ts_record_grammar)
taskscope_fuzzer(fuzz_record_check ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_check.cpp
                 LIBS ts_record_check ts_report_ingest)
taskscope_fuzzer(fuzz_ingest ${CMAKE_CURRENT_LIST_DIR}/fuzz_ingest.cpp LIBS ts_report_ingest ARGS -close_fd_mask=3)
target_sources(fuzz_ingest PRIVATE ${CMAKE_SOURCE_DIR}/tests/tools/report/database_dump.cpp)
target_include_directories(fuzz_ingest PRIVATE ${CMAKE_SOURCE_DIR}/tests/tools/report)
taskscope_fuzzer(fuzz_report_writers ${CMAKE_CURRENT_LIST_DIR}/fuzz_report_writers.cpp LIBS ts_report_html)
