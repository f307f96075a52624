#pragma once

#include <string_view>

namespace morvi::bench {

// Whether this is the tests' smoke run (--smoke, taken out of the arguments): small sizes and one
// pass of each benchmark, which shows that the benchmark still runs and reports sane figures, not
// how fast anything is.
inline bool takeSmokeFlag(int& argc, char** argv) {
  bool smoke = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--smoke") {
      smoke = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return smoke;
}

}  // namespace morvi::bench
