// The running program's own directory, which DOS gave as argument 0: here the directory of the
// executable as /proc/self/exe names it, since a program found through PATH has no directory
// in its argument 0.
#pragma once

#include <string>

namespace zv::dos {

// The directory of the running executable with a trailing "/". Where /proc/self/exe cannot be
// read: argument 0 up to and including its last "/", or "" when it has none.
std::string executable_directory(const char* argument0);

}  // namespace zv::dos
