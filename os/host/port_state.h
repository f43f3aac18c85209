// PortState on the host: everything the platform keeps between the calls of
// os/os2.h, in one record, in the order of the list there. Every call
// reaches its state through portState() and hands on the part it needs.
#pragma once

#include <csignal>

#include "os/host/kept_state.h"
#include "os/host/memory_state.h"
#include "os/host/snapshot_state.h"
#include "os/os2.h"
#include "os/status_fields.h"

struct PortState {
  // First, so that it outlives every array of the others that it backs.
  PortMemory memory;      // the chunks PortAllocMemory cuts large blocks from
  SnapshotState snapshot; // the latest DosQProcStatus, and the /proc it read
  HeldProcess held;       // PortHoldProcess to the next hold, kill, release or pass
  StatusFields fields;    // what PortSetStatusFields asked the passes for
  int signal = SIGTERM;   // what DosKillProcess sends (PortSetSignal)
  KeptProcesses kept;     // PortKeepKilled and the processes kept since
  LocaleState locale;     // whether the environment's locale is still to be set
};
