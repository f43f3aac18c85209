// Options preset in the environment variable named after the program plus
// CMD (QUELPCMD), applied before the command line.
#pragma once

#include <string>
#include <string_view>

#include "base/lead_byte_table.h"
#include "driver/options.h"

// loadPresetOptions: finds the variable (name compared ignoring ASCII case,
// first entry only), cuts its value into tokens and applies each '/' token,
// and under OptionSyntax::SlashAndDash each token that is a dash option as
// the command line does (the port's own, where port places them, with
// their value after '='); Ok. Refused at the first unrecognized token (any
// other dash option, "--" included), which stops the reading and is left
// in badOption, owned there so that it stays valid until the driver has
// reported it.
Result loadPresetOptions(OptionSet& set, std::string_view programName,
                         const char* const* environment, const LeadByteTable& table,
                         std::string& badOption, OptionSyntax syntax = OptionSyntax::Slash,
                         PortOptions* port = nullptr);

// hasPresetOptions: the environment holds the variable loadPresetOptions
// reads.
bool hasPresetOptions(std::string_view programName, const char* const* environment);
