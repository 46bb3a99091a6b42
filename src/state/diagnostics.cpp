/*
 * Has BOINC fill one static buffer, so each call overwrites the text returned earlier.
 */
#include "state/diagnostics.h"

#include "boinc_api.h"

const char* msg_prefix() {
    static char prefix[256];
    return boinc_msg_prefix(prefix, sizeof prefix);
}
