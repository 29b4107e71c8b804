/*
 * Keeps a mutex-guarded list of fault rules and hands out the first that fits a request. Rules are
 * tried in the order added, and each hit uses up one of the rule's remaining uses.
 */
#include "faults.hpp"

namespace devgw {

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Remembers the star and first lets it match nothing. On a later mismatch it takes one
            // more character and retries: "*ab" on "aab" fails at the second a, restarts there and
            // matches.
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::int64_t Faults::add(FaultRule rule) {
    std::lock_guard lock(mutex_);
    rule.id = next_id_++;
    rules_.push_back(std::move(rule));
    return rules_.back().id;
}

void Faults::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::vector<FaultRule> Faults::list() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

std::optional<FaultHit> Faults::take(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if ((it->method == "*" || it->method == method) && glob_match(it->path, path)) {
            // Copied before the erase below destroys the rule. A rule with remaining 3 answers
            // three times and is then gone.
            FaultHit hit{it->status, it->detail, it->delay_ms, it->drop, it->body};
            if (--it->remaining <= 0) rules_.erase(it);
            return hit;
        }
    }
    return std::nullopt;
}

}  // namespace devgw
