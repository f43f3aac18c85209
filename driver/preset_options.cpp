#include "driver/preset_options.h"

#include <cstring>

#include "match/double_byte.h"

namespace {

// findPresetValue: the value of the first entry whose name, with "=",
// equals variable ignoring ASCII case; false when there is none.
bool findPresetValue(std::string_view variable, const char* const* environment,
                     std::string_view& value) {
  if (environment == nullptr)
    return false;
  for (const char* const* entry = environment; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.size() >= variable.size() && equalsFolded(text.substr(0, variable.size()), variable)) {
      value = text.substr(variable.size());
      return true;
    }
  }
  return false;
}

// cutToken: the next token of value from at, quotes removed; at moves past it.
std::string cutToken(std::string_view value, std::size_t& at, const LeadByteTable& table) {
  while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
    ++at;
  std::string token;
  bool inQuotes = false;
  bool afterLeadByte = false;
  // A 0x5C that completes a double-byte character is part of that character,
  // so it never escapes a quote that follows it.
  bool lastWasSecondByte = false;
  for (; at < value.size(); ++at) {
    const auto byte = static_cast<unsigned char>(value[at]);
    if (afterLeadByte) {
      token.push_back(static_cast<char>(byte));
      afterLeadByte = false;
      lastWasSecondByte = true;
      continue;
    }
    const bool previousWasSecondByte = lastWasSecondByte;
    lastWasSecondByte = false;
    if (isLeadByte(byte, table)) {
      token.push_back(static_cast<char>(byte));
      afterLeadByte = true;
    } else if (byte == '"' && !inQuotes) {
      inQuotes = true;
    } else if (byte == '"') {
      if (at > 0 && value[at - 1] == '\\' && !previousWasSecondByte && !token.empty())
        token.back() = '"';
      else
        inQuotes = false;
    } else if (!inQuotes && (byte == ' ' || byte == '\t')) {
      ++at;
      break;
    } else {
      token.push_back(static_cast<char>(byte));
    }
  }
  return token;
}

} // namespace

Result loadPresetOptions(OptionSet& set, std::string_view programName,
                         const char* const* environment, const LeadByteTable& table,
                         std::string& badOption, OptionSyntax syntax, PortOptions* port) {
  std::string variable(programName);
  variable += "CMD=";
  std::string_view value;
  if (!findPresetValue(variable, environment, value))
    return Result::Ok;
  std::size_t at = 0;
  for (;;) {
    std::string token = cutToken(value, at, table);
    if (token.empty())
      return Result::Ok;
    const bool dash = syntax == OptionSyntax::SlashAndDash && isDashOption(token.c_str());
    if (token[0] != '/' && !dash)
      continue;
    bool tookNext = false;
    // A preset has no next argument to take a value from.
    if (dash ? port == nullptr || applyDashOption(token, nullptr, *port, tookNext) != Result::Ok
             : !parseOption(set, token.c_str())) {
      badOption = std::move(token);
      return Result::Refused;
    }
  }
}

bool hasPresetOptions(std::string_view programName, const char* const* environment) {
  std::string variable(programName);
  variable += "CMD=";
  std::string_view value;
  return findPresetValue(variable, environment, value);
}
