// Option parsing over an argument vector. Input: the arguments after the
// program's own path, separated by NUL bytes.
#include <cstring>
#include <vector>

#include "driver/options.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/option_checks.h"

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
  std::string_view bad;
  const Result scanned = scanArguments(set, count, list.data(), bad);
  checkOptionRanges(set);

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
    if (!parseOption(replay, list[i])) {
      fuzzCheck(sameOptions(before, replay), "a refused option changes nothing");
      stop = i;
      break;
    }
    checkOptionRanges(replay);
  }
  fuzzCheck((scanned == Result::Refused) == (stop < count) &&
                (stop == count || bad.data() == list[stop]),
            "the scan returns the first refused option");
  fuzzCheck(set.targetCount == targets, "targets before the stop are counted, none after");
  replay.targetCount = targets;
  fuzzCheck(sameOptions(set, replay), "the scan applies the options up to the stop in order");
  return 0;
}
