#pragma once
// Owning wrappers for the libcurl objects the host creates, so that every
// early return releases them.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace vantorel::net {

struct EasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistCleanup {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct MultiCleanup {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct CurlFree {
    void operator()(char* text) const noexcept { curl_free(text); }
};

using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

// One part of a parsed URL as libcurl spells it;
// empty when the URL has no such part.
inline std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return {};
    const std::unique_ptr<char, CurlFree> owned(raw);
    return owned ? std::string(owned.get()) : std::string();
}

}  // namespace vantorel::net
