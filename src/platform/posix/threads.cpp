/*
 * Runs a job on a thread of chosen stack size while the caller blocks in join. The job and any
 * exception travel through a ThreadJob on the caller's stack, which the join keeps alive long
 * enough.
 */
#include "platform/posix/threads.hpp"

#include <pthread.h>

#include <exception>
#include <string>

namespace vantorel::platform::posix {
namespace {

struct ThreadJob {
    const std::function<void()>* job;
    std::exception_ptr error;
};

void* run_job(void* data) {
    auto* state = static_cast<ThreadJob*>(data);
    try {
        (*state->job)();
    } catch (...) {
        // An exception leaving a thread's start function would terminate the process, so it is
        // stored for the caller to rethrow.
        state->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
    // Whole MiB, rounded down: 8388608 bytes reads "8MiB".
    const Failure cannot_create{"unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) +
                                "MiB stack"};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return cannot_create;
    struct AttributesGuard {
        pthread_attr_t* attributes;
        ~AttributesGuard() { pthread_attr_destroy(attributes); }
    } guard{&attributes};
    if (pthread_attr_setstacksize(&attributes, stack_bytes) != 0) return cannot_create;

    ThreadJob state{&job, nullptr};
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &run_job, &state) != 0) return cannot_create;
    pthread_join(thread, nullptr);
    if (state.error) std::rethrow_exception(state.error);
    return {};
}

}  // namespace vantorel::platform::posix
