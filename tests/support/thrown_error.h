#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "core/model/morvi_error.h"

namespace morvi::test {

// The MorviError an action throws; records a test failure when it throws none.
inline MorviError thrownError(const std::function<void()>& action) {
  try {
    action();
  } catch (const MorviError& error) {
    return error;
  }
  ADD_FAILURE() << "no MorviError was thrown";
  return MorviError(MorviError::Kind::provider, "(none)");
}

}  // namespace morvi::test
