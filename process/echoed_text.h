// Text that a message quotes back from the command line or the preset
// variable: a pattern, an option token. Shown under the rule module names
// follow, so that no argument can put a terminal sequence on the screen.
#pragma once

#include <string>
#include <string_view>

// echoedText: the argument's bytes with each one that the platform's
// character set makes a control, or no character at all, turned into '?',
// one '?' per byte (PortMakeSafeText: the host does; the simulated platform
// keeps every byte). What a message's "%s" prints for an argument; a copy
// that cannot be had fails with std::bad_alloc (base/failure.h).
std::string echoedText(std::string_view argument);
