#include "os/host/lost_parents.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/failure.h"

namespace {

// PidIndex: the records' indexes in pid order, for finding a parent.
struct PidIndex {
  std::span<const StatusRecord> records;
  std::vector<std::uint32_t> order;

  std::optional<std::size_t> find(std::uint32_t pid) const {
    const std::span<const std::uint32_t> indexes = order;
    const auto at = std::lower_bound(
        indexes.begin(), indexes.end(), pid,
        [this](std::uint32_t index, std::uint32_t id) { return records[index].pid < id; });
    if (at == indexes.end() || records[*at].pid != pid)
      return std::nullopt;
    return *at;
  }
};

} // namespace

APIRET detachLostParents(std::span<StatusRecord> records,
                         std::span<const std::uint64_t> startTimes) {
  PidIndex index{records, {}};
  std::vector<std::uint32_t> walked; // the start record of the walk that reached it, plus one
  if (reserveOrNoMemory(index.order, records.size()) != Result::Ok ||
      reserveOrNoMemory(walked, records.size()) != Result::Ok)
    return ERROR_NOT_ENOUGH_MEMORY;
  index.order.resize(records.size()); // within the room: no allocation
  walked.resize(records.size());
  for (std::size_t at = 0; at < records.size(); ++at)
    index.order[at] = static_cast<std::uint32_t>(at);
  std::sort(index.order.data(), index.order.data() + records.size(),
            [&](std::uint32_t a, std::uint32_t b) { return records[a].pid < records[b].pid; });

  for (std::size_t at = 0; at < records.size(); ++at) {
    if (records[at].parentPid == 0)
      continue;
    const std::optional<std::size_t> parent = index.find(records[at].parentPid);
    if (parent && startTimes[*parent] > startTimes[at])
      records[at].parentPid = 0;
  }
  // What is left can only loop among processes of one tick; each walk up
  // from an unwalked record either ends, meets an earlier walk, or comes
  // back to itself, where one link is cut.
  for (std::size_t start = 0; start < records.size(); ++start) {
    const auto stamp = static_cast<std::uint32_t>(start + 1);
    std::size_t at = start;
    while (walked[at] == 0) {
      walked[at] = stamp;
      const std::optional<std::size_t> parent =
          records[at].parentPid != 0 ? index.find(records[at].parentPid) : std::nullopt;
      if (!parent)
        break;
      if (walked[*parent] == stamp) {
        records[at].parentPid = 0;
        break;
      }
      at = *parent;
    }
  }
  return NO_ERROR;
}
