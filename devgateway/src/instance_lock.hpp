#pragma once
// One gateway per data folder: a lock file in the folder, held with flock()
// for the gateway's lifetime. The kernel drops the lock when the process
// ends, however it ends, so a crash never leaves the folder locked.

#include <filesystem>
#include <memory>

#include "outcome.hpp"

namespace devgw {

class InstanceLock {
public:
    // Takes the lock of `data_dir`, or says which process holds it.
    static Outcome<std::unique_ptr<InstanceLock>> acquire(const std::filesystem::path& data_dir);

    // Only acquire() can make the key, so only acquire() constructs.
    class Key {
        friend class InstanceLock;
        Key() = default;
    };
    InstanceLock(Key, int fd) : fd_(fd) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    int fd_;
};

}  // namespace devgw
