#include "process/run_state.h"

#include <cstdint>
#include <cstring>

#include "os/lead_bytes.h"
#include "os/os2.h"

namespace {

// belowAll: every byte of text lies below low; where low is 80, eight bytes
// a step, since every name of a table is looked at so.
bool belowAll(std::string_view text, unsigned char low) {
  std::size_t at = 0;
  if (low == 0x80) {
    std::uint64_t high = 0;
    for (; text.size() - at >= sizeof high; at += sizeof high) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, sizeof word);
      high |= word;
    }
    if ((high & 0x8080808080808080u) != 0)
      return false;
  }
  for (; at < text.size(); ++at)
    if (static_cast<unsigned char>(text[at]) >= low)
      return false;
  return true;
}

} // namespace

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
  static constexpr LeadByteTable none{};
  return belowAll(text, run.leadByteLow) ? none : leadBytes(run);
}
