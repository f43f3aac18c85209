// Option parsing over an argument vector. Input: the arguments after the
// program's own path, separated by NUL bytes.
#include <cstring>
#include <vector>

#include "driver/options.h"
#include "fuzz/fuzz_input.h"

namespace {

bool sameOptions(const OptionSet& a, const OptionSet& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void checkRanges(const OptionSet& set) {
  for (const std::int32_t flag :
       {set.ignoreQueryError, set.hexPids, set.showHelp, set.returnPid, set.quiet})
    fuzzCheck(flag == 0 || flag == 1, "flags hold 0 or 1");
  fuzzCheck(set.listLevel >= 0 && set.listLevel <= 3, "listLevel holds 0 to 3");
  fuzzCheck(set.confirmMode >= ConfirmNever && set.confirmMode <= ConfirmAlways,
            "confirmMode holds -1, 0 or 1");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<ExactText> arguments;
  arguments.emplace_back("quelp", true);
  for (std::size_t at = 0; at <= text.size() && !text.empty();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    arguments.emplace_back(text.substr(at, end - at), true);
    at = end + 1;
  }
  std::vector<const char*> list;
  for (const ExactText& argument : arguments)
    list.push_back(argument.c_str());
  const int count = static_cast<int>(list.size());

  OptionSet set;
  const char* bad = scanArguments(set, count, list.data());
  checkRanges(set);

  // The scan stops at the first refused option; every element before it is
  // an applied option or a counted target.
  int stop = count;
  std::int32_t targets = 0;
  OptionSet replay;
  for (int i = 1; i < count; ++i) {
    if (list[i][0] != '/') {
      ++targets;
      continue;
    }
    OptionSet before = replay;
    if (parseOption(replay, list[i]) == 0) {
      fuzzCheck(sameOptions(before, replay), "a refused option changes nothing");
      stop = i;
      break;
    }
    checkRanges(replay);
  }
  fuzzCheck(bad == (stop < count ? list[stop] : nullptr),
            "the scan returns the first refused option");
  fuzzCheck(set.targetCount == targets, "targets before the stop are counted, none after");
  replay.targetCount = targets;
  fuzzCheck(sameOptions(set, replay), "the scan applies the options up to the stop in order");
  return 0;
}
