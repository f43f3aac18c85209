// The host's code-page calls of os/os2.h (DosQueryCp, DosQueryDBCSEnv,
// PortQueryLeadByteLow), which report the locale's character set, and the
// start-up's choice of when that locale is set.
#pragma once

// deferEnvironmentLocale: the environment's LC_CTYPE locale is set at the
// first question about the code page, not now (LocaleState).
void deferEnvironmentLocale() noexcept;
