#pragma once
// Installation locks with flock(2), which every POSIX system of interest
// has, and flushes with fsync(2).

#include <memory>

#include "platform/disk.hpp"

namespace vantorel::platform::posix {

std::unique_ptr<Disk> make_disk();

}  // namespace vantorel::platform::posix
