/*
 * Copies the argument, then has the platform rewrite that copy in place.
 */
#include "process/echoed_text.h"

#include <cstdint>

#include "os/os2.h"

std::string echoedText(std::string_view argument) {
  std::string shown(argument);
  PortMakeSafeText(shown.data(), static_cast<std::uint32_t>(shown.size()));
  return shown;
}
