// Loading a fixture into the simulated system from a unit test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "os/sim/sim_system.h"

// simFixtureLoaded: the fixture is loaded; a failure names what is wrong.
inline testing::AssertionResult simFixtureLoaded(std::string_view text) {
  std::string error;
  if (loadSimFixture(text, error) == Result::Ok)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "fixture refused: " << error;
}
