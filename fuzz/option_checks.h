// What the option fuzz targets check of an OptionSet.
#pragma once

#include <cstring>

#include "driver/options.h"
#include "fuzz/fuzz_input.h"

// sameOptions: every field of the two sets is equal.
inline bool sameOptions(const OptionSet& a, const OptionSet& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// checkOptionRanges: the flags hold 0 or 1, listLevel 0 to 3, confirmMode -1 to 1.
inline void checkOptionRanges(const OptionSet& set) {
  for (const std::int32_t flag :
       {set.ignoreQueryError, set.hexPids, set.showHelp, set.returnPid, set.quiet})
    fuzzCheck(flag == 0 || flag == 1, "flags hold 0 or 1");
  fuzzCheck(set.listLevel >= 0 && set.listLevel <= 3, "listLevel holds 0 to 3");
  fuzzCheck(set.confirmMode >= ConfirmNever && set.confirmMode <= ConfirmAlways,
            "confirmMode holds -1, 0 or 1");
}
