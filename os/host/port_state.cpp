#include "os/host/port_state.h"

namespace {

// port: the one record of the host's state.
PortState port;

} // namespace

PortState& portState() noexcept {
  return port;
}
