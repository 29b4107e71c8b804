#pragma once
// Injected faults for end-to-end tests: the next N requests matching a method
// and a path pattern answer a given status, or a given JSON body (a record of
// an odd shape, say), or are delayed first, or get no answer at all: their
// connection is closed, as a peer that stalled and gave up would leave it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devgw {

struct FaultRule {
    std::int64_t id = 0;
    std::string method;      // "*" matches any method
    std::string path;        // glob: '*' matches any run of characters
    int status = 0;          // 0: only delay, then answer normally
    std::string detail;
    std::int64_t delay_ms = 0;
    int remaining = 1;
    bool drop = false;       // close the connection unanswered (after the delay)
    std::optional<std::string> body{};  // JSON text answered with `status` instead of {"detail"}
};

struct FaultHit {
    int status = 0;
    std::string detail;
    std::int64_t delay_ms = 0;
    bool drop = false;
    std::optional<std::string> body{};
};

bool glob_match(std::string_view pattern, std::string_view text);

class Faults {
public:
    std::int64_t add(FaultRule rule);
    void clear();
    std::vector<FaultRule> list() const;
    // Consumes one use of the first matching rule.
    std::optional<FaultHit> take(const std::string& method, const std::string& path);

private:
    mutable std::mutex mutex_;
    std::vector<FaultRule> rules_;
    std::int64_t next_id_ = 1;
};

}  // namespace devgw
