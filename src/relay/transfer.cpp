#include "relay/transfer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/ascii.hpp"
#include "net/connection.hpp"
#include "net/curl_handles.hpp"
#include "net/url.hpp"

namespace vantorel::relay {
namespace {

// Big enough that reading the file costs few system calls per megabyte,
// small enough that memory stays flat whatever the file size.
constexpr long upload_buffer_bytes = 512 * 1024;

Failure builder_error() { return Failure{"builder error"}; }

Failure url_failure(std::string_view what, const std::string& url) {
    return Failure{std::string(what) + " for url (" + url + ")"};
}

// What may appear in a header value: no control character but the tab, so a
// value can never end the header line early and smuggle in another.
bool sendable_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<std::uint8_t>(c);
        return byte == '\t' || (byte >= 32 && byte != 127);
    });
}

void drop_header(std::vector<Header>& headers, std::string_view name) {
    std::erase_if(headers, [&](const Header& header) { return ascii::equal_ignoring_case(header.name, name); });
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Everything one request/answer exchange of a redirect chain produces.
struct Exchange {
    platform::ReadableFile* body = nullptr;  // null when the request has no body
    const TransferControl* control = nullptr;
    const std::string* url = nullptr;
    std::uint64_t sent = 0;
    std::optional<Failure> body_failure;
    int head_status = 0;
    bool final_head_seen = false;
    std::optional<std::string> content_type;
    std::string answer;
};

Failure changed_size(const Exchange& exchange) {
    return url_failure("request or response body error", *exchange.url);
}

bool cancelled(const Exchange& exchange) {
    return exchange.control->cancel != nullptr && exchange.control->cancel->cancelled();
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    if (cancelled(exchange)) return CURL_READFUNC_ABORT;
    const std::uint64_t total = exchange.body->size();
    if (exchange.sent >= total) return 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, total - exchange.sent));
    const auto got = exchange.body->read_at(exchange.sent, {buffer, wanted});
    if (!got) {
        exchange.body_failure = got.failure();
        return CURL_READFUNC_ABORT;
    }
    if (*got == 0) {
        exchange.body_failure = changed_size(exchange);
        return CURL_READFUNC_ABORT;
    }
    exchange.sent += *got;
    if (exchange.sent == total) {
        // The announced length is all that will be sent; a file that has grown
        // meanwhile would otherwise arrive silently cut short.
        char probe = 0;
        const auto beyond = exchange.body->read_at(total, {&probe, 1});
        if (!beyond || *beyond != 0) {
            exchange.body_failure = beyond ? changed_size(exchange) : beyond.failure();
            return CURL_READFUNC_ABORT;
        }
    }
    return *got;
}

int on_seek(void* user, curl_off_t offset, int origin) {
    auto& exchange = *static_cast<Exchange*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > exchange.body->size()) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    exchange.sent = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new head begins: an interim 1xx answer's headers do not count.
        const auto space = line.find(' ');
        exchange.head_status = space == std::string_view::npos ? 0 : std::atoi(line.data() + space + 1);
        exchange.final_head_seen = false;
        exchange.content_type.reset();
    } else if (trimmed(line).empty()) {
        exchange.final_head_seen = exchange.head_status >= 200;
    } else if (!exchange.content_type) {
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && ascii::equal_ignoring_case(line.substr(0, colon), "Content-Type")) {
            exchange.content_type = std::string(trimmed(line.substr(colon + 1)));
        }
    }
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto& exchange = *static_cast<Exchange*>(user);
    if (cancelled(exchange)) return 1;
    if (exchange.body != nullptr && exchange.control->progress && sent >= 0) {
        exchange.control->progress(static_cast<std::uint64_t>(sent), exchange.body->size());
    }
    return 0;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Exchange*>(user)->answer.append(data, size * count);
    return size * count;
}

// Options that stay the same for every request of a call.
bool set_fixed_options(CURL* handle, const net::ConnectionRules& rules) {
    bool ok = net::apply_rules(handle, rules);
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    set(CURLOPT_UPLOAD_BUFFERSIZE, upload_buffer_bytes);
    set(CURLOPT_READFUNCTION, &on_read);
    set(CURLOPT_SEEKFUNCTION, &on_seek);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_WRITEFUNCTION, &on_write);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_NOPROGRESS, 0L);
    return ok;
}

// The header lines libcurl sends. "Expect:" stops libcurl from adding its own
// "Expect: 100-continue" to large bodies. libcurl drops a line whose value is
// blank, so such a value goes out as "Name;", which it sends as an empty one.
net::HeaderList header_lines(const std::vector<Header>& headers) {
    curl_slist* list = nullptr;
    const auto append = [&](const std::string& line) {
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (!longer) {
            curl_slist_free_all(list);
            list = nullptr;
        }
        list = longer;
        return longer != nullptr;
    };
    bool ok = append("Accept: */*") && append("Expect:");
    for (const auto& header : headers) {
        if (!ok) break;
        ok = append(trimmed(header.value).empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    return net::HeaderList(list);
}

bool set_request_options(CURL* handle, const std::string& url, const net::Origin& origin,
                         const net::HeaderList& lines, Exchange& exchange,
                         const Environment& environment) {
    bool ok = net::route_hop(handle, origin.scheme, environment);
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPHEADER, lines.get());
    set(CURLOPT_READDATA, &exchange);
    set(CURLOPT_SEEKDATA, &exchange);
    set(CURLOPT_HEADERDATA, &exchange);
    set(CURLOPT_WRITEDATA, &exchange);
    set(CURLOPT_XFERINFODATA, &exchange);
    if (exchange.body) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body->size()));
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    return ok;
}

// Runs one exchange. The wait for the network is woken by a cancel, so a
// request stops at once even while the peer reads nothing.
CURLcode perform(CURL* handle, CancelSignal& cancel) {
    const net::MultiHandle multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    cancel.set_wake([waiting = multi.get()] { curl_multi_wakeup(waiting); });
    CURLcode outcome = CURLE_OK;
    int running = 1;
    while (running != 0) {
        if (cancel.cancelled()) {
            outcome = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            outcome = CURLE_SEND_ERROR;
            break;
        }
        if (running != 0 && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
            outcome = CURLE_SEND_ERROR;
            break;
        }
    }
    cancel.set_wake(nullptr);
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) outcome = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), handle);
    return outcome;
}

// Sends the request with `body`, or as a GET when there is none.
Result<Incoming> send(const std::string& request_url, const std::vector<Header>& request_headers,
                      platform::ReadableFile* body, const net::ConnectionRules& rules,
                      const platform::RelayHosts& hosts, const TransferControl& given) {
    // Every request can be cancelled; one without a signal of the caller's
    // simply never is.
    CancelSignal own_signal;
    TransferControl control{given.progress, given.cancel != nullptr ? given.cancel : &own_signal};
    if (control.cancel->cancelled()) return Failure{kCancelled};
    auto origin = net::sendable_origin(request_url);
    if (!origin) return builder_error();
    for (const auto& header : request_headers) {
        if (!sendable_header_value(header.value)) return builder_error();
    }
    if (!net::curl_ready()) return builder_error();
    const net::EasyHandle handle(curl_easy_init());
    if (!handle || !set_fixed_options(handle.get(), rules)) return builder_error();

    // Redirects are followed here rather than inside libcurl so that every hop
    // goes through the proxy its own scheme calls for, and so that the rules
    // for the method, the body and the token are ours.
    std::string url = request_url;
    std::vector<Header> headers = request_headers;
    bool with_body = body != nullptr;
    for (int redirects = 0;; ++redirects) {
        const net::HeaderList lines = header_lines(headers);
        Exchange exchange;
        exchange.body = with_body ? body : nullptr;
        exchange.control = &control;
        exchange.url = &request_url;
        if (!lines || !set_request_options(handle.get(), url, *origin, lines, exchange, rules.environment)) {
            return builder_error();
        }

        const CURLcode outcome = perform(handle.get(), *control.cancel);
        if (control.cancel->cancelled()) return Failure{kCancelled};
        if (outcome != CURLE_OK) {
            if (exchange.body_failure) return *exchange.body_failure;
            if (exchange.final_head_seen) return url_failure("error decoding response body", request_url);
            return url_failure("error sending request", request_url);
        }

        long status = 0;
        char* location = nullptr;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &location);
        // A redirect without a usable Location is an answer like any other.
        if (!net::is_followed_redirect(status) || !location) {
            return Incoming{static_cast<int>(status), std::move(exchange.answer),
                            std::move(exchange.content_type)};
        }
        std::string next(location);
        auto next_origin = net::sendable_origin(next);
        if (redirects == net::kMaxRedirects || !next_origin || !net::may_follow(origin->scheme, next_origin->scheme)) {
            return url_failure("error following redirect", request_url);
        }
        // 303, and 301/302 after a POST, turn the request into a GET without
        // a body; 307 and 308 repeat it as it was, which only goes where the
        // relay itself may send.
        if (status == 303 || ((status == 301 || status == 302) && with_body)) {
            with_body = false;
            drop_header(headers, "Content-Type");
        }
        if (with_body && !hosts.check(next)) return url_failure("error following redirect", request_url);
        // The token is meant for the gateway only, never for a host it
        // redirects to.
        if (*next_origin != *origin) drop_header(headers, "Authorization");
        url = std::move(next);
        origin = std::move(next_origin);
    }
}

}  // namespace

Result<Incoming> post(const Outgoing& request, const net::ConnectionRules& rules, const platform::RelayHosts& hosts,
                      const TransferControl& control) {
    return send(request.url, request.headers, &request.body, rules, hosts, control);
}

Result<Incoming> get(const std::string& url, const std::vector<Header>& headers, const net::ConnectionRules& rules,
                     const platform::RelayHosts& hosts) {
    return send(url, headers, nullptr, rules, hosts, {});
}

}  // namespace vantorel::relay
