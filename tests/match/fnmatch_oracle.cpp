/*
 * Puts one pattern and one name to the C library's fnmatch, once reading UTF-8 characters and once
 * reading bytes, and judges a matcher's answer against the two replies. askFnmatch turns away
 * texts it cannot ask about, then folds and rewrites the others; fnmatchAllows reads the resulting
 * verdict. The two locale objects are shared by all calls, and each function that switches the
 * thread's locale puts the previous one back.
 */
#include "tests/match/fnmatch_oracle.h"

#include <fnmatch.h>
#include <locale.h>

#include <cstdint>
#include <cwchar>

namespace {

// Locales: C.UTF-8 and C, made once; fnmatch follows the thread's locale.
struct Locales {
  locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
};

const Locales& locales() {
  static const Locales made;
  return made;
}

// validUtf8: glibc's decoder reads the whole text as characters, none above
// U+10FFFF (glibc decodes those, the standard does not).
bool validUtf8(std::string_view text) {
  const locale_t previous = uselocale(locales().utf8);
  std::mbstate_t state{};
  bool valid = true;
  for (std::size_t at = 0; at < text.size() && valid;) {
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
    // mbrtowc returns -1 for an invalid sequence, -2 for one cut off by the end of the text and 0
    // for a NUL. A 0 taken as valid would keep the loop at the same place forever.
    valid = length != static_cast<std::size_t>(-1) && length != static_cast<std::size_t>(-2) &&
            length != 0 && static_cast<std::uint32_t>(character) <= 0x10FFFF;
    at += valid ? length : 0;
  }
  uselocale(previous);
  return valid;
}

std::string foldedAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

// asFnmatchPattern: quelp's literal '[' written as a bracket that holds it.
std::string asFnmatchPattern(std::string_view pattern) {
  std::string written;
  for (const char c : foldedAscii(pattern))
    written += c == '[' ? std::string("[[]") : std::string(1, c);
  return written;
}

bool matchesIn(locale_t locale, const std::string& pattern, const std::string& name,
               bool patternHasExtension) {
  const locale_t previous = uselocale(locale);
  bool matched = fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
  // The name arrives folded to upper case, so the suffixes must be upper case too: cmd against
  // cmd.exe fails as CMD and matches as CMD.EXE.
  if (!patternHasExtension)
    for (const char* suffix : {".EXE", ".COM"})
      matched = matched || fnmatch((pattern + suffix).c_str(), name.c_str(), FNM_NOESCAPE) == 0;
  uselocale(previous);
  return matched;
}

} // namespace

bool fnmatchHasUtf8Locale() {
  // uselocale with a null handle changes nothing, so askFnmatch has to check this before validUtf8
  // switches locales.
  return locales().utf8 != nullptr && locales().c != nullptr;
}

FnmatchVerdict askFnmatch(std::string_view pattern, std::string_view name,
                          bool patternHasExtension) {
  FnmatchVerdict verdict;
  const auto plain = [](std::string_view text) {
    return text.find('\\') == std::string_view::npos && text.find('\0') == std::string_view::npos;
  };
  if (!fnmatchHasUtf8Locale() || !plain(pattern) || !plain(name) || !validUtf8(pattern) ||
      !validUtf8(name))
    return verdict;
  verdict.asked = true;
  const std::string written = asFnmatchPattern(pattern);
  const std::string folded = foldedAscii(name);
  verdict.characters = matchesIn(locales().utf8, written, folded, patternHasExtension);
  verdict.bytes = matchesIn(locales().c, written, folded, patternHasExtension);
  return verdict;
}

bool fnmatchAllows(const FnmatchVerdict& verdict, bool quelpMatched, std::string& why) {
  if (!verdict.asked)
    return true;
  if (quelpMatched && !verdict.characters) {
    why = "quelp matches, fnmatch does not";
    return false;
  }
  if (!verdict.bytes && quelpMatched != verdict.characters) {
    why = "fnmatch matches by characters alone, quelp does not";
    return false;
  }
  return true;
}
