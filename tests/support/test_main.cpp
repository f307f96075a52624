#include <gtest/gtest.h>

#include "support/test_environment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  morvi::test::prepareProcessEnvironment();
  return RUN_ALL_TESTS();
}
