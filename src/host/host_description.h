// The host block of a cycle: establishes the host identity (host id and
// processor model), writes the hostid, p_model and edd records, asks the
// client for its own host description and, when the client knows of a GPU,
// writes the GPU records. Runs in every cycle until the identity is
// established, so at most once per process past that point. Failures are
// reported on stderr and never stop the run.
#pragma once

#include "client/client_session.h"
#include "host/gpu/detect_gpus.h"
#include "platform/display_adapters.h"

// Where the host's hardware is looked at; the defaults are the machine's own.
struct HostSources {
    platform::AdapterSource adapters;
    GpuDetectionSetup gpus;
};

// True once the host identity is established (the records are written);
// false, with nothing written, while the init data lacks it.
bool write_host_description(ClientSession& session, const HostSources& sources = HostSources());
