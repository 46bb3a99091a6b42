// Index over a loaded client_state.xml: the first element of each kind by
// its key, so a walk over N new results costs about N lookups, not N scans.
#pragma once

class StateIndex {};
