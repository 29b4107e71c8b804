// Feeds arbitrary bridge messages through parsing, argument decoding and
// dispatch: nothing may crash, and every call that is not declined settles
// exactly once.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fake_bodies.hpp"
#include "main/bridge_message.hpp"
#include "main/dispatch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = vantorel::parse_bridge_message(text);
    if (!call) return 0;

    vantorel::testing::FakeBodies bodies;
    vantorel::testing::ManualExecutor executor;
    vantorel::CommandDispatcher dispatcher(bodies, executor);
    int replies = 0;
    const auto outcome = dispatcher.dispatch(call->command, call->args, [&](vantorel::CommandReply reply) {
        ++replies;
        if (reply.ok && reply.payload.empty()) std::abort();
        (void)vantorel::bridge_envelope(reply);
    });
    executor.drain();
    const int expected = outcome == vantorel::DispatchOutcome::handled ? 1 : 0;
    if (replies != expected) std::abort();
    return 0;
}
