/*
 * Carries a job through GLib's untyped callback data: posting releases it to the idle source,
 * run_posted_job borrows it for one run, and the source's destroy notify frees it.
 */
#include "platform/linux/main_loop.hpp"

#include <glib.h>

#include <memory>

namespace vantorel::platform::linux_backend {
namespace {

using Job = std::function<void()>;

gboolean run_posted_job(gpointer data) {
    (*static_cast<Job*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_posted_job(gpointer data) { std::unique_ptr<Job>(static_cast<Job*>(data)); }

}  // namespace

void post_to_main_loop(std::function<void()> job) {
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted_job, std::make_unique<Job>(std::move(job)).release(),
                    &destroy_posted_job);
}

}  // namespace vantorel::platform::linux_backend
