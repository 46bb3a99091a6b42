// Whose client answered: only the task's own lists the task's result as an
// active task run by the task's process.
#include "client/client_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets just the three fields the cases below vary; the rest of the entry keeps its default values.
ListedResult listed(const std::string& name, bool active_task, int pid) {
    ListedResult result;
    result.name = name;
    result.active_task = active_task;
    result.pid = pid;
    return result;
}

}  // namespace

// Each case asks whether the list belongs to result scope_1_0 run by process 4711. Pid 0 stands
// for a client that names no process: the matching name and the active flag then suffice, but an
// inactive entry with pid 0 is still Other. In the first case the match comes second, so an
// unrelated entry ahead of it must not settle the answer.
TEST(ClientIdentity, OnlyTheClientRunningThisProcessIsOwn) {
    struct Case {
        const char* what;
        std::vector<ListedResult> results;
        ClientCheck expected;
    };
    const std::vector<Case> cases = {
        {"own result, own process", {listed("other_0", true, 77), listed("scope_1_0", true, 4711)}, ClientCheck::Own},
        {"a client that names no process", {listed("scope_1_0", true, 0)}, ClientCheck::Own},
        {"no active result", {}, ClientCheck::Other},
        {"another client's results", {listed("alpha_1_0", true, 4711)}, ClientCheck::Other},
        {"own name, another process", {listed("scope_1_0", true, 4712)}, ClientCheck::Other},
        {"own name, no active task", {listed("scope_1_0", false, 0)}, ClientCheck::Other},
    };
    for (const Case& c : cases) {
        ListedResults active;
        active.results = c.results;
        EXPECT_EQ(client_identity(active, "scope_1_0", 4711), c.expected) << c.what;
    }
}
