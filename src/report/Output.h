// The one place the report writes to standard output.
#pragma once

#include <string_view>

namespace report {

// Appends to the fully buffered standard output; write errors are not examined (a closed pipe ends
// the process by SIGPIPE, a full disk just loses the text).
void print(std::string_view text);

// Hands what is buffered to the kernel; called once per interface entry and at the end of the run.
void flushOutput();

// Makes standard output fully buffered in 64 KiB, also on a terminal, so that an entry costs one
// write(2). Must come before anything is printed.
void bufferOutput();

}  // namespace report
