// Standard output through stdio's buffer.
#include "report/Output.h"

#include <cstdio>

namespace report {

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void flushOutput() { std::fflush(stdout); }

void bufferOutput() { std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16); }

}  // namespace report
