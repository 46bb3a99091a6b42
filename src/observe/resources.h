// The processors a result claims: the client's resources text, or a
// stand-in when the client gives none, and the record that announces it.
#pragma once

#include <string>

#include "client/client_session.h"

// The result's own text; when empty "0.01 CPUs" for plan class "nci" or a
// non-CPU-intensive project, else "1 CPUs". Needs the client state loaded.
std::string resources_text(ClientSession& session, const ListedResult& result);

// The resources record of a result, with its descriptor and text.
void write_resources_record(TaskContext& ctx, const std::string& result_name, const std::string& descriptor,
                            const std::string& text);
