/*
 * Reduces a URI to its origin and decides from it where a navigation goes. origin_of cuts off
 * scheme, authority, host and port in turn and gives up with "" at the first part it cannot
 * accept, so callers only compare strings. decide_navigation tries the application's own origin
 * and blank frames first, and weighs the user's click only for what is left. There is no state, so
 * the answers depend on the arguments alone.
 */
#include "platform/navigation.hpp"

#include <charconv>
#include <optional>

#include "core/ascii.hpp"

namespace vantorel::platform {
namespace {

// Digits and "+-." count only after the first character: "h2:" can be a scheme, "2h:" cannot.
bool is_scheme_character(char c, bool first) {
    const bool letter = ascii::is_lower(c) || ascii::is_upper(c);
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// A host may be written with percent escapes; it names the same host as its
// decoded form, so a lookalike cannot pass as another origin.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text, so a host ending in "%4" is refused. "%41" gives 4
        // * 16 + 1 = 65, the letter "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const auto high = hex_value(text[i + 1]);
        const auto low = hex_value(text[i + 2]);
        if (!high || !low) return std::nullopt;
        out += static_cast<char>(*high * 16 + *low);
        // Skips the two digits; the loop's own increment passes the percent sign.
        i += 2;
    }
    return out;
}

}  // namespace

std::string origin_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = uri.substr(0, colon);
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (!is_scheme_character(scheme[i], i == 0)) return {};
    }
    std::string_view rest = uri.substr(colon + 1);
    // URIs without an authority, such as "about:blank" or "mailto:x", have no origin here.
    if (!rest.starts_with("//")) return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return {};
        // The brackets stay in the host, which keeps the colons of an IPv6 address apart from the
        // one before the port.
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return {};
            port = after.substr(1);
        }
    } else {
        const auto port_colon = authority.find(':');
        host = authority.substr(0, port_colon);
        if (port_colon != std::string_view::npos) port = authority.substr(port_colon + 1);
    }
    if (host.empty()) return {};
    for (const char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\\') return {};
    }
    const auto decoded = percent_decoded(host);
    if (!decoded || decoded->empty()) return {};

    std::string origin = ascii::lower(scheme) + "://" + ascii::lower(*decoded);
    if (!port.empty()) {
        int number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (error != std::errc{} || end != port.data() + port.size() || number > 65535) return {};
        // Writing the number back drops leading zeros, so ":0443" becomes ":443". Default ports
        // are kept here; a caller that wants them equal to no port has to strip them itself.
        if (number > 0) origin += ":" + std::to_string(number);
    }
    return origin;
}

bool is_web_uri(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://");
}

NavigationVerdict decide_navigation(const NavigationRequest& request, std::string_view own_origin) {
    // Blank frames belong to the document that made them.
    const bool blank = request.uri == "about:blank" || request.uri == "about:srcdoc";
    // A new window does not get past this line even for our own origin, because the view itself is
    // the only place for those documents.
    if (!request.new_window && (blank || origin_of(request.uri) == own_origin)) return NavigationVerdict::allow;
    // A link the user followed to a web page opens in the browser; anything
    // else (scripts steering frames, other schemes, new windows of our own
    // origin) goes nowhere.
    const bool followed_link = request.new_window || request.link_clicked;
    // The gesture is needed for new windows too, so a script that opens one unasked is refused.
    if (followed_link && request.user_gesture && is_web_uri(request.uri)) return NavigationVerdict::open_in_browser;
    return NavigationVerdict::refuse;
}

}  // namespace vantorel::platform
