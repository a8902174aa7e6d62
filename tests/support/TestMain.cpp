// The main of every test binary: GoogleTest's, and --crossns-labels, the listing of each test with
// the labels its declaration gives it, which the build turns into CTest labels.
#include <gtest/gtest.h>

#include <cstring>

#include "Needs.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crossns-labels") == 0) return needs::listLabels();
  }
  return RUN_ALL_TESTS();
}
