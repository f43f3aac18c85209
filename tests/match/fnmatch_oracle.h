// glibc's fnmatch in the C.UTF-8 locale as the oracle for module-name
// matching under code page 1208, for one file-name part against one
// pattern. It shares nothing with match/. Where quelp and fnmatch differ on
// purpose, the oracle says nothing or less:
// - Letter case: fnmatch's FNM_CASEFOLD folds every letter (É and é), quelp
//   only the ASCII ones. The oracle folds ASCII letters of both texts itself
//   and asks fnmatch without the flag.
// - Invalid bytes: a pattern or name that is not valid UTF-8 is matched by
//   fnmatch byte by byte; quelp counts each invalid byte as one character and
//   keeps the valid ones whole. The oracle is not asked then. glibc decodes
//   code points above U+10FFFF (F4 90 80 80 and up), which the standard and
//   quelp do not: a text with one is not valid here either.
// - Debian's glibc retries a failed character-wise match byte by byte, so
//   '??' matches é there. Where the bytes alone match (fnmatch in the C
//   locale), the UTF-8 answer only bounds quelp's: quelp matches no more.
// - The pattern's own syntax: quelp's '[' is a literal and '\' a directory
//   separator; the oracle writes '[' as "[[]" and takes no pattern or name
//   with a backslash or a NUL byte.
// - .EXE and .COM: quelp retries a pattern without either extension with
//   each; the oracle asks fnmatch for the three forms.
#pragma once

#include <string>
#include <string_view>

// FnmatchVerdict: what fnmatch says of a pattern and a name.
struct FnmatchVerdict {
  bool asked = false;      // both texts valid UTF-8, without backslash or NUL
  bool characters = false; // fnmatch matches in C.UTF-8 (a form of the pattern)
  bool bytes = false;      // fnmatch matches in the C locale
};

// fnmatchHasUtf8Locale: the C.UTF-8 locale could be had; without it the
// oracle cannot be asked.
bool fnmatchHasUtf8Locale();

// askFnmatch: the verdict for the pattern against the name, with the .EXE
// and .COM forms unless patternHasExtension.
FnmatchVerdict askFnmatch(std::string_view pattern, std::string_view name,
                          bool patternHasExtension);

// fnmatchAllows: quelp's answer agrees with the verdict, up to the
// differences above; why says how it does not.
bool fnmatchAllows(const FnmatchVerdict& verdict, bool quelpMatched, std::string& why);
