// The pure rules of the relay: URL joining, proxy choice from the
// environment, and how answer bytes become texts.

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <map>
#include <memory>

#include "core/utf8.hpp"
#include "relay/gateway_url.hpp"
#include "relay/proxy.hpp"
#include "relay/response_text.hpp"
#include "relay/root_certificates.hpp"

namespace vantorel::relay {
namespace {

TEST(GatewayUrl, JoinsBaseAndPathWithExactlyOneSlash) {
    struct Case {
        std::string gateway, path, expected;
    };
    const Case cases[] = {
        {"https://gw.example", "/api/v1/tasks", "https://gw.example/api/v1/tasks"},
        {"https://gw.example//", "//api/v1/tasks", "https://gw.example/api/v1/tasks"},
        {"https://gw.example/", "api/v1/tasks", "https://gw.example/api/v1/tasks"},
        {"https://gw.example/base///", "/x", "https://gw.example/base/x"},
        {"https://gw.example", "", "https://gw.example/"},
        {"", "/api", "/api"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gateway_path_url(c.gateway, c.path), c.expected) << c.gateway << " + " << c.path;
    }
    EXPECT_EQ(asset_upload_url("https://gw.example///"), "https://gw.example/api/v1/assets");
    EXPECT_EQ(asset_upload_url("https://gw.example/base"), "https://gw.example/base/api/v1/assets");
}

TEST(GatewayUrl, SendsOnlyToAbsoluteHttpUrlsWithAHost) {
    struct Case {
        std::string url;
        std::optional<Origin> expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8787/api", Origin{"http", "127.0.0.1", "8787"}},
        {"HTTPS://GW.Example/api", Origin{"https", "gw.example", "443"}},
        {"http://gw.example/api", Origin{"http", "gw.example", "80"}},
        {"/api/v1/assets", std::nullopt},
        {"not a url/api", std::nullopt},
        {"ftp://gw.example/api", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"http://gw.example:99999/api", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sendable_origin(c.url), c.expected) << c.url;
}

Environment environment_of(std::map<std::string, std::string, std::less<>> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TEST(ProxyChoice, ComesOnlyFromTheFourVariables) {
    struct Case {
        const char* name;
        std::map<std::string, std::string, std::less<>> variables;
        std::string scheme;
        ProxyChoice expected;
    };
    const Case cases[] = {
        {"nothing set", {}, "https", {}},
        {"http variable", {{"HTTP_PROXY", "http://p:1"}}, "http", {"http://p:1", ""}},
        {"lower-case http variable", {{"http_proxy", "http://p:1"}}, "http", {"http://p:1", ""}},
        {"http variable ignored for https", {{"HTTP_PROXY", "http://p:1"}}, "https", {}},
        {"https variable", {{"https_proxy", "http://p:2"}}, "https", {"http://p:2", ""}},
        {"https variable ignored for http", {{"HTTPS_PROXY", "http://p:2"}}, "http", {}},
        {"all as fallback", {{"ALL_PROXY", "socks5h://p:3"}}, "https", {"socks5h://p:3", ""}},
        {"lower-case all", {{"all_proxy", "socks5h://p:3"}}, "http", {"socks5h://p:3", ""}},
        {"scheme variable beats all",
         {{"ALL_PROXY", "http://all:3"}, {"HTTPS_PROXY", "http://p:2"}},
         "https",
         {"http://p:2", ""}},
        {"upper case beats lower case",
         {{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}},
         "http",
         {"http://upper:1", ""}},
        {"empty counts as unset",
         {{"HTTP_PROXY", ""}, {"http_proxy", "http://lower:1"}},
         "http",
         {"http://lower:1", ""}},
        {"no-proxy list carried along",
         {{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "localhost,.corp"}},
         "http",
         {"http://p:1", "localhost,.corp"}},
        {"no-proxy alone means direct", {{"NO_PROXY", "*"}}, "http", {}},
        {"other variables ignored",
         {{"REQUEST_PROXY", "http://x:1"}, {"SOCKS_PROXY", "http://y:1"}},
         "http",
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(proxy_for(c.scheme, environment_of(c.variables)), c.expected) << c.name;
    }
}

// The answer's body reaches the page through the one lossy decoder.
TEST(ResponseText, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes, expected;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii and multi-byte", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a" + fffd + "z"},
        {"never-leading bytes", "\xC0\xC1\xF5\xFF", fffd + fffd + fffd + fffd},
        {"overlong two-byte", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"truncated three-byte is one", "\xE4\xB8" "z", fffd + "z"},
        {"truncated four-byte is one", "\xF0\x9F\x98" "z", fffd + "z"},
        {"truncated at end", "ok\xF0\x9F", "ok" + fffd},
        {"broken sequence resumes at the breaking byte", "\xE4\xB8\xC3\xA9", fffd + "\xC3\xA9"},
        {"highest scalar value", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::lossy(c.bytes), c.expected) << c.name;
}

TEST(ResponseText, KeepsContentTypeOnlyWhenVisibleAsciiAndTabs) {
    struct Case {
        std::optional<std::string> value;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"application/json; charset=utf-8", "application/json; charset=utf-8"},
        {"text/plain;\tcharset=utf-8", "text/plain;\tcharset=utf-8"},
        {"text/plain; name=\"\xC3\xA9\"", ""},
        {"text/plain\x7F", ""},
        {"text/plain\x01", ""},
        {" ~", " ~"},
    };
    for (const auto& c : cases) EXPECT_EQ(visible_content_type(c.value), c.expected) << c.value.value_or("<absent>");
}

TEST(RootCertificates, AreTheBuildMachinesPublicRootsAsReadableCertificates) {
    const auto bundle = root_certificates();
    const std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size())),
                                                          &BIO_free);
    const std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> certificates(
        PEM_X509_INFO_read_bio(input.get(), nullptr, nullptr, nullptr),
        [](STACK_OF(X509_INFO)* list) { sk_X509_INFO_pop_free(list, X509_INFO_free); });
    ASSERT_NE(certificates, nullptr);
    // The Mozilla list has well over a hundred roots; a handful would mean a
    // truncated or wrong bundle.
    EXPECT_GT(sk_X509_INFO_num(certificates.get()), 100);
}

}  // namespace
}  // namespace vantorel::relay
