// The code page of the locale's character set, and its double-byte lead
// bytes, as DosQueryCp and DosQueryDBCSEnv report them on this host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "os/lead_bytes.h"

// CodePageInfo: what the host reports for one character set.
struct CodePageInfo {
  std::uint32_t codePage;                    // the OS/2 code page number
  std::span<const LeadByteRange> leadRanges; // empty for a single-byte set
};

// asciiCodePage: reported for ASCII and for every character set the table
// does not know.
inline constexpr std::uint32_t asciiCodePage = 367;

// utf8CodePage: UTF-8, whose C1 controls and invalid bytes a safe name blanks.
inline constexpr std::uint32_t utf8CodePage = 1208;

// The single-byte sets whose bytes 80 to 9F are not all characters.
inline constexpr std::uint32_t iso8859Part1CodePage = 819;
inline constexpr std::uint32_t iso8859Part15CodePage = 923;
inline constexpr std::uint32_t windows1252CodePage = 1252;

// codePageOfCharset: the entry of a character-set name as nl_langinfo(CODESET)
// spells it, letter case, '-' and '_' ignored; asciiCodePage without ranges
// for a name the table does not hold.
CodePageInfo codePageOfCharset(std::string_view charset);

// findCodePage: the entry of a code page number, or none.
std::optional<CodePageInfo> findCodePage(std::uint32_t codePage);

// LocaleState: whether the environment's LC_CTYPE locale is still to be
// set. The host's start-up defers it (deferEnvironmentLocale): loading a
// locale costs a run more than reading a thousand processes, and a run that
// reads printable ASCII alone, the same in every code page, needs none.
struct LocaleState {
  bool deferred = false;
};

// currentCodePage: the entry of the current LC_CTYPE locale's character set;
// where the environment's locale was deferred, it is set first.
CodePageInfo currentCodePage(LocaleState& locale);

// CodePageOnDemand: the current code page, looked up the first time a text
// needs it (codePageOf).
struct CodePageOnDemand {
  LocaleState* locale = nullptr;
  std::optional<CodePageInfo> info{};
};

// codePageOf: the code page, looked up (currentCodePage) where it is not yet.
const CodePageInfo& codePageOf(CodePageOnDemand& charset);
