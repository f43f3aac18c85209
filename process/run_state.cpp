#include "process/run_state.h"

#include "os/lead_bytes.h"
#include "os/os2.h"

const LeadByteTable& leadBytes(RunState& run) {
  if (!run.leadBytesLoaded) {
    run.leadBytesLoaded = true;
    static_cast<void>(loadLeadByteTable(run.leadByteTable));
  }
  return run.leadByteTable;
}

const LeadByteTable& leadBytesFor(RunState& run, std::string_view text) {
  if (run.leadBytesLoaded)
    return run.leadByteTable;
  // A failed answer is 1: every text then loads the table.
  if (run.leadByteLow == 0 && PortQueryLeadByteLow(&run.leadByteLow) != NO_ERROR)
    run.leadByteLow = 1;
  for (const char byte : text)
    if (static_cast<unsigned char>(byte) >= run.leadByteLow)
      return leadBytes(run);
  static constexpr LeadByteTable none{};
  return none;
}
