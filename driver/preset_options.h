// Options preset in the environment variable named after the program plus
// CMD (QUELPCMD), applied before the command line.
#pragma once

#include <string>
#include <string_view>

#include "driver/options.h"
#include "match/double_byte.h"

// PresetResult: the first unrecognized preset token, owned here so that it
// stays valid until the driver has reported it.
struct PresetResult {
  bool hasBadOption = false;
  std::string badOption;
};

// loadPresetOptions: finds the variable (name compared ignoring ASCII case,
// first entry only), cuts its value into tokens and applies each '/' token.
PresetResult loadPresetOptions(OptionSet& set, std::string_view programName,
                               const char* const* environment, const LeadByteTable& table);
