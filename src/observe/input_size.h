// The download of a work unit: the bytes of its input files that no earlier
// work unit already counted. Only a state source that names the files (the
// state file) gives it; every file is measured once and remembered in the
// File table.
#pragma once

#include "client/client_session.h"

// Measures the input files of session.current.wu_name that File does not
// hold yet and sets the Download entry of the result. An input file that
// cannot be measured (or whose name is not a plain file name) is reported
// and leaves the result without a new Download entry. Needs the Dir entry
// of the result and the client state loaded.
void measure_work_unit_input(TaskContext& ctx, ClientSession& session);
