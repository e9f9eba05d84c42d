// The base of tests that show the Windows program's windows and the shell's dialogs in this
// process: the common controls and COM, set up once for the suite.
#pragma once

#include <gtest/gtest.h>

namespace kestrow::test {

class WinWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
};

}  // namespace kestrow::test
