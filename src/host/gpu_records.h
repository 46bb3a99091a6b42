// The host's GPU records ("GPU;vendor;index;name;target;units;clock"),
// written once per process from the host block. A client of version 7 or
// later gets the task's own inventory through the vendors' runtimes, with the
// detection's messages on stderr; a version 6 client is taken at its word
// where it reports exactly one GPU of a kind. Never throws.
#pragma once

#include "client/client_session.h"
#include "host/gpu/detect_gpus.h"

// Reads the client's coprocessors from session.host_info (already fetched).
void report_gpus(ClientSession& session, const GpuDetectionSetup& setup = GpuDetectionSetup());
