// The main of the Windows test program. run-under-wine.sh starts it once per test
// (--gtest_filter), so SDL's global state never carries from one test to the next.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
