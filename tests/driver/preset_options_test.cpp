#include "driver/preset_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

LeadByteTable shiftJis() {
  return LeadByteTable{{{{0x81, 0x9F}, {0xE0, 0xFC}}}};
}

struct Loaded {
  OptionSet set;
  Result result = Result::Ok;
  std::string badOption;
};

Loaded load(std::vector<std::string> entries, const LeadByteTable& table = {}) {
  std::vector<const char*> environment;
  for (const auto& entry : entries)
    environment.push_back(entry.c_str());
  environment.push_back(nullptr);
  Loaded run;
  run.result = loadPresetOptions(run.set, "QUELP", environment.data(), table, run.badOption);
  return run;
}

TEST(PresetOptions, FindsTheFirstEntryIgnoringCase) {
  EXPECT_EQ(load({"PATH=/bin"}).result, Result::Ok);
  EXPECT_EQ(load({"PATH=/bin"}).set.listLevel, 0);
  EXPECT_EQ(load({"quelpcmd=/L"}).set.listLevel, 1);
  // The first entry wins even when it holds no option.
  EXPECT_EQ(load({"QuelpCmd=", "QUELPCMD=/L"}).set.listLevel, 0);
  // Entries without '=' or with a longer name never match.
  EXPECT_EQ(load({"QUELPCMD", "QUELPCMDX=/L", "QUELPCM", "QUELPCMD=/Q"}).set.quiet, 1);
  EXPECT_EQ(load({"QUELPCMDX=/L"}).set.listLevel, 0);
}

TEST(PresetOptions, ProgramNameOfEmptyTextReadsTheVariableCmd) {
  std::vector<const char*> environment = {"CMD=/Q", nullptr};
  OptionSet set;
  std::string badOption;
  EXPECT_EQ(loadPresetOptions(set, "", environment.data(), {}, badOption), Result::Ok);
  EXPECT_EQ(set.quiet, 1);
}

struct TokenRow {
  const char* value;
  std::int32_t listLevel;
  std::int32_t hexPids;
  const char* bad; // nullptr: none
};

TEST(PresetOptions, Tokens) {
  const TokenRow rows[] = {
      {"/L /X", 1, 1, nullptr},
      {" \t /L \t\t/X\t ", 1, 1, nullptr},
      {"/L /Z /X", 1, 0, "/Z"},
      {"x /L", 1, 0, nullptr},              // a non-option token is ignored, not a target
      {"\"/L\"", 1, 0, nullptr},            // quotes removed
      {"/L \"\" /X", 1, 0, nullptr},        // an empty token ends the scan
      {"\"/Z x\"", 0, 0, "/Z x"},           // one token with its blank
      {"\"/L /X", 1, 0, nullptr},           // unclosed quote runs to the end: one token
      {"\"/Z\\\"q\" /X", 0, 0, "/Z\"q"},    // backslash-quote inside quotes gives a quote
      {"/Z\\\"a b\"", 0, 0, "/Z\\a b"},     // outside quotes the backslash stays and quoting opens
      {"\"/Z\\\\\" x\"", 0, 0, "/Z\\\" x"}, // two backslashes: one stays, the quote still escapes
      {"\"\"\"\"", 0, 0, nullptr},          // a token of nothing but quotes is empty
      {"", 0, 0, nullptr},
      {"   ", 0, 0, nullptr},
  };
  for (const auto& row : rows) {
    const Loaded run = load({std::string("QUELPCMD=") + row.value});
    EXPECT_EQ(run.set.listLevel, row.listLevel) << row.value;
    EXPECT_EQ(run.set.hexPids, row.hexPids) << row.value;
    EXPECT_EQ(run.set.targetCount, 0) << row.value;
    EXPECT_EQ(run.result, row.bad != nullptr ? Result::Refused : Result::Ok) << row.value;
    if (row.bad != nullptr) {
      EXPECT_EQ(run.badOption, row.bad) << row.value;
    }
  }
}

TEST(PresetOptions, DoubleByteCharactersCarryTheirSecondByte) {
  const LeadByteTable table = shiftJis();
  struct Row {
    std::string value;
    std::string bad;
  };
  const Row rows[] = {
      {"/Z\x81\" /X", "/Z\x81\""},     // the quote after a lead byte opens nothing
      {"/Z\x81 x", "/Z\x81 x"},        // the blank after one ends nothing
      {"/Z\x81", "/Z\x81"},            // a lead byte last ends the token
      {"\"/Z\x81\"\" /X", "/Z\x81\""}, // the lead byte carries the quote; the next one closes
      // A 0x5C that is a second byte does not escape: the quote closes the quoting.
      {"\"/Z\x95\\\" /L", "/Z\x95\\"},
  };
  for (const auto& row : rows) {
    const Loaded run = load({"QUELPCMD=" + row.value}, table);
    ASSERT_EQ(run.result, Result::Refused) << row.value;
    EXPECT_EQ(run.badOption, row.bad) << row.value;
  }
  // Without the table the same bytes are single characters.
  const Loaded plain = load({std::string("QUELPCMD=\"/Z\x95\\\" /L")});
  EXPECT_EQ(plain.badOption, "/Z\x95\" /L");
}

TEST(PresetOptions, LongValueAndUnrecognizedTokenOutliveTheEnvironment) {
  std::string value(100000, ' ');
  value += "/Z";
  value.append(50000, 'y');
  std::string entry = "QUELPCMD=" + value;
  std::vector<const char*> environment = {entry.c_str(), nullptr};
  OptionSet set;
  std::string badOption;
  const Result result = loadPresetOptions(set, "QUELP", environment.data(), {}, badOption);
  entry.assign(entry.size(), '#'); // the token is a copy of its own
  ASSERT_EQ(result, Result::Refused);
  EXPECT_EQ(badOption, "/Z" + std::string(50000, 'y'));
}

} // namespace

namespace {

TEST(PresetOptions, DashTokensOnTheHostAsOnItsCommandLine) {
  struct Row {
    const char* value;
    const char* bad; // nullptr: none
    std::uint64_t killAfter = noTimeLimit;
    std::string signal{};
    bool showArguments = false;
  };
  const Row rows[] = {
      {"--kill-after=5", nullptr, 5'000'000'000},
      {"/Q --signal=hup --args", nullptr, noTimeLimit, "HUP", true},
      {"-x", "-x"},
      {"--", "--"},
      {"--help", "--help"},
      {"--kill-after 5", "--kill-after"}, // no next argument in a preset
      {"- /Q", nullptr},                  // a lone '-' is no option, and a preset has no targets
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    const std::string entry = std::string("QUELPCMD=") + row.value;
    std::vector<const char*> environment = {entry.c_str(), nullptr};
    OptionSet set;
    WaitOptions wait;
    SignalOptions signal;
    bool showArguments = false;
    PortOptions port{&wait, &signal, &showArguments};
    std::string badOption;
    const Result result = loadPresetOptions(set, "QUELP", environment.data(), {}, badOption,
                                            OptionSyntax::SlashAndDash, &port);
    EXPECT_EQ(result, row.bad == nullptr ? Result::Ok : Result::Refused);
    EXPECT_EQ(badOption, row.bad == nullptr ? "" : row.bad);
    EXPECT_EQ(wait.killAfter, row.killAfter);
    EXPECT_EQ(std::string(signal.name), row.signal);
    EXPECT_EQ(showArguments, row.showArguments);
  }
  // The design's rule, on the simulated system: '-' tokens are left alone.
  std::vector<const char*> environment = {"QUELPCMD=-x --args", nullptr};
  OptionSet set;
  std::string badOption;
  EXPECT_EQ(loadPresetOptions(set, "QUELP", environment.data(), {}, badOption), Result::Ok);
}

} // namespace
