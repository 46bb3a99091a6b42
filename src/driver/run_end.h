// A run that ends otherwise than after its planned cycles says why, on
// standard error and in the output: "T;fin;REASON;DETAIL", T the start of
// the last cycle. Reasons: "autre_client" (the client answering on the
// port, DETAIL, did not start the task), "echeance" (the extension
// stopped to leave time for the upload before the deadline; DETAIL:
// "client_injoignable" or "reseau_suspendu").
#pragma once

#include <cstdint>
#include <string>

#include "state/task_context.h"

// Left between the end of the run and the computation deadline for the
// upload and the report: hosts behind slow links, a client that retries.
constexpr int32_t kUploadMarginSeconds = 3600;

// True when one more cycle would end within the upload margin of the init
// data's computation deadline. Never without a deadline (test mode, a task
// started by hand).
bool extension_too_late(const TaskContext& ctx);

// The "fin" record, flushed at once: the run ends right after it.
void write_run_end(TaskContext& ctx, const char* reason, const std::string& detail);
