// Feeds arbitrary bridge messages through parsing, argument decoding and
// dispatch over the host's command table: nothing may crash, and every call
// settles exactly once.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/commands.hpp"
#include "bridge/wire.hpp"
#include "fake_bodies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = vantorel::bridge::parse_bridge_message(text);
    if (!call) return 0;

    vantorel::testing::FakeBodies bodies;
    vantorel::testing::RecordingEvents events;
    vantorel::testing::ManualExecutor executor;
    const auto table = vantorel::testing::table_over(bodies, events);
    vantorel::bridge::Dispatcher dispatcher(table, executor);
    int replies = 0;
    dispatcher.dispatch(call->command, call->args, [&](vantorel::bridge::CommandReply reply) {
        ++replies;
        if (reply.ok && reply.payload.empty()) std::abort();
        (void)vantorel::bridge::bridge_envelope(reply);
    });
    executor.drain();
    if (replies != 1) std::abort();
    return 0;
}
