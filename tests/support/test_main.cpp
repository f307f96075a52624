#include <gtest/gtest.h>

#include "support/fake_provider.h"
#include "support/test_environment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  morvi::test::prepareProcessEnvironment();
  // Before the first request: the program reads MORVI_HTTP_REWRITE once per process.
  morvi::test::FakeProvider::startShared();
  return RUN_ALL_TESTS();
}
