// Parent ids from a pass over /proc that is not atomic: a parent may end
// while the pass runs and its id go to a newer process, which the pass then
// reads as the child's parent. Such ids are cut, so that no process stands
// under a stranger and no cycle of parent ids hides live processes.
#pragma once

#include <cstdint>
#include <span>

#include "os/os2.h"
#include "os/status_buffer.h"

// detachLostParents: sets to 0 the parent id of every record whose parent
// id names a record that started later (startTimes[i] is record i's, in
// clock ticks), then cuts one link of any cycle still left (processes
// started in one tick), so that every chain of parents ends. NO_ERROR;
// ERROR_NOT_ENOUGH_MEMORY, the records unchanged, when the room for an index
// could not be had.
APIRET detachLostParents(std::span<StatusRecord> records,
                         std::span<const std::uint64_t> startTimes);
