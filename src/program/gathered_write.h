// Several stretches of memory written out in one go, in order, whatever
// a signal or a short write does.
#pragma once

#include <span>
#include <sys/uio.h>

// 0, or the errno of the write that failed. The parts are used up.
int write_gathered(int fd, std::span<iovec> parts);
