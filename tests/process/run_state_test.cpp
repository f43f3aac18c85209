// The run's lead bytes: loaded for the first text that can hold one, and
// never for text below the system's lowest lead byte.
#include <gtest/gtest.h>

#include <string>

#include "process/run_state.h"

namespace {

// The simulated system without a fixture: no dbcs ranges, so its lowest
// lead byte is 80. Every length up to three words and a bit, with a byte
// of 80 or above at every place, loads the table; the same text without it
// does not.
TEST(RunStateTest, LeadBytesAreLoadedForTheFirstTextThatCanHoldOne) {
  for (std::size_t length = 0; length <= 27; ++length) {
    RunState ascii;
    const std::string low(length, '\x7f');
    EXPECT_FALSE(leadBytesFor(ascii, low).utf8);
    EXPECT_FALSE(ascii.leadBytesLoaded) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char high : {'\x80', '\xff'}) {
        RunState run;
        std::string text = low;
        text[at] = high;
        static_cast<void>(leadBytesFor(run, text));
        EXPECT_TRUE(run.leadBytesLoaded) << length << " " << at;
        // Once loaded, the run's table serves every text.
        EXPECT_EQ(&leadBytesFor(run, low), &run.leadByteTable);
      }
    }
  }
}

} // namespace
