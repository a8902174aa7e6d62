// Standard output through stdio's buffer.
#include "report/Output.h"

#include <cstdio>

namespace report {

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void flushOutput() { std::fflush(stdout); }

void bufferOutput() {
  // A buffer of our own: given none, glibc ignores the size, allocates st_blksize (4 KiB on a pipe)
  // and asks isatty(1) on character devices, a second TCGETS beside the colour check's.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

}  // namespace report
