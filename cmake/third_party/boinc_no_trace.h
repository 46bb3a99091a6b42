// Forced first into every BOINC source of the Windows build: BOINC's
// diagnostics header, then its trace macro emptied. mingw release builds
// would otherwise keep BOINC's "TRACE [...]" lines, which end up on the
// task's standard error; the header's guard keeps later includes from
// defining it again.
#include "boinc_win.h"
#include "diagnostics.h"

#undef BOINCTRACE
#define BOINCTRACE(...) ((void)0)
