// The rules every connection of the host follows: which URLs are sent to,
// which proxy a request takes, and which roots TLS trusts.

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <map>
#include <memory>

#include "net/proxy.hpp"
#include "net/root_certificates.hpp"
#include "net/url.hpp"

namespace vantorel::net {
namespace {

TEST(SendableOrigin, OnlyAbsoluteHttpUrlsWithAHost) {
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

// Stands in for the process environment, so the cases neither depend on the machine's own
// variables nor change them.
Environment environment_of(std::map<std::string, std::string, std::less<>> variables) {
    // The function owns the map, so it stays valid after the caller's copy is gone. An absent name
    // gives nullopt and an empty value gives empty text, which lets the lookup tell them apart.
    // std::less<> allows the search by string_view without building a string.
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

TEST(RootCertificates, AreTheBuildMachinesPublicRootsAsReadableCertificates) {
    const auto bundle = root_certificates();
    // The BIO reads straight from the bundle's memory without copying it, so the bundle is
    // declared first and outlives it. The length is given because the data need not end in a zero
    // byte.
    const std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size())),
                                                          &BIO_free);
    // Freeing the list takes a second argument, the function that frees each entry, so a small
    // lambda wraps it into the one-argument form unique_ptr calls.
    const std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> certificates(
        PEM_X509_INFO_read_bio(input.get(), nullptr, nullptr, nullptr),
        [](STACK_OF(X509_INFO)* list) { sk_X509_INFO_pop_free(list, X509_INFO_free); });
    // The reader returns null when a PEM block is malformed, so this also checks that the whole
    // bundle parses.
    ASSERT_NE(certificates, nullptr);
    // The Mozilla list has well over a hundred roots; a handful would mean a
    // truncated or wrong bundle.
    EXPECT_GT(sk_X509_INFO_num(certificates.get()), 100);
}

}  // namespace
}  // namespace vantorel::net
