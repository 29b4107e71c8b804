#include "update/http_get.hpp"

#include <cstdlib>

#include "net/curl_handles.hpp"
#include "net/url.hpp"

namespace vantorel::update {
namespace {

// The scheme of a URL the host sends to at all.
std::optional<std::string> scheme_of(const std::string& url) {
    auto origin = net::sendable_origin(url);
    if (!origin) return std::nullopt;
    return std::move(origin->scheme);
}

// One request/answer of the redirect chain.
struct Hop {
    CURL* handle = nullptr;
    const GetHandlers* handlers = nullptr;
    int status = 0;
    bool final_head = false;  // the head of an answer that is not followed
    bool redirect = false;
    bool stopped = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // Interim 1xx heads come before the real one; each new head starts over.
        const auto space = line.find(' ');
        hop.status = space == std::string_view::npos ? 0 : std::atoi(line.data() + space + 1);
        return size * count;
    }
    if (line.empty()) {
        if (hop.status < 200) return size * count;
        hop.redirect = net::is_followed_redirect(hop.status);
        if (!hop.redirect) {
            hop.final_head = true;
            // libcurl has read the head's Content-Length by now; -1 when there is none.
            curl_off_t length = -1;
            curl_easy_getinfo(hop.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            const auto announced =
                length >= 0 ? std::optional(static_cast<std::uint64_t>(length)) : std::optional<std::uint64_t>();
            if (!hop.handlers->head(hop.status, announced)) {
                hop.stopped = true;
                return 0;
            }
        }
        return size * count;
    }
    return size * count;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    // The body of a redirect that is followed is nobody's business.
    if (hop.redirect) return size * count;
    if (!hop.handlers->data({data, size * count})) {
        hop.stopped = true;
        return 0;
    }
    return size * count;
}

GetOutcome failed(std::string reason, int status = 0) {
    return GetOutcome{GetOutcome::Kind::failed, status, std::move(reason)};
}

}  // namespace

GetOutcome http_get(const std::string& url, const GetHandlers& handlers, const net::ConnectionRules& rules,
                    std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    if (!net::curl_ready()) return failed("the HTTP client could not be created");
    const net::EasyHandle handle(curl_easy_init());
    if (!handle) return failed("the HTTP client could not be created");
    const net::HeaderList headers(curl_slist_append(nullptr, "Accept: */*"));
    if (!headers) return failed("the HTTP client could not be created");

    bool ok = net::apply_rules(handle.get(), rules);
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle.get(), option, value) == CURLE_OK;
    };
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_WRITEFUNCTION, &on_write);
    if (!ok) return failed("the HTTP client could not be set up");

    // Redirects are followed here rather than inside libcurl so that every
    // hop goes through the proxy its own scheme calls for.
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        const auto scheme = scheme_of(current);
        if (!scheme) return failed("not an http or https URL");
        Hop hop;
        hop.handle = handle.get();
        hop.handlers = &handlers;
        ok = ok && net::route_hop(handle.get(), *scheme, rules.environment);
        set(CURLOPT_URL, current.c_str());
        set(CURLOPT_HEADERDATA, &hop);
        set(CURLOPT_WRITEDATA, &hop);
        if (timeout) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            if (left.count() <= 0) return failed(kDeadlinePassed);
            set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        if (!ok) return failed("the HTTP client could not be set up");

        const CURLcode outcome = curl_easy_perform(handle.get());
        if (hop.stopped) return GetOutcome{GetOutcome::Kind::stopped, hop.status, {}};
        // Within the stall limit of the deadline, only the deadline can have
        // ended the transfer (libcurl reports both alike).
        if (outcome == CURLE_OPERATION_TIMEDOUT && timeout && deadline - Clock::now() < rules.stall_limit) {
            return failed(kDeadlinePassed, hop.final_head ? hop.status : 0);
        }
        if (outcome != CURLE_OK) return failed(curl_easy_strerror(outcome), hop.final_head ? hop.status : 0);
        if (!hop.redirect) return GetOutcome{GetOutcome::Kind::complete, hop.status, {}};

        char* location = nullptr;
        curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &location);
        if (!location) return failed("a redirect without a usable Location", hop.status);
        if (redirects == net::kMaxRedirects) return failed("too many redirects", hop.status);
        if (const auto next = scheme_of(location); next && !net::may_follow(*scheme, *next)) {
            return failed(kDowngradeRefused);
        }
        current = location;
    }
}

}  // namespace vantorel::update
