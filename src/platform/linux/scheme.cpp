/*
 * Answers requests for the app scheme from the document server in a ServedOrigin.
 * register_app_scheme binds serve_request to the context; each request then looks up one path and
 * finishes with either an error or a response made of a memory stream and its headers. The
 * ServedOrigin is passed by pointer and read at each request.
 */
#include "platform/linux/scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    // The literal form takes the message as it is, so a percent sign in it is not read as a
    // format. The request does not take the error over; GErrorPtr frees it.
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& origin = *static_cast<const ServedOrigin*>(data);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto served = origin.documents(path != nullptr ? path : "/");
    if (!served) {
        finish_with_error(request, served.error());
        return;
    }
    // The stream owns the decompressed body until WebKit has read it.
    auto body = std::make_unique<std::string>(std::move(served->bytes));
    // Size and data pointer are read before release() empties body; inside the call below, the
    // order in which arguments are evaluated is not fixed.
    const auto size = static_cast<gint64>(body->size());
    const void* body_bytes = body->data();
    GBytes* bytes = g_bytes_new_with_free_func(
        body_bytes, static_cast<gsize>(size), [](gpointer owned) { std::unique_ptr<std::string>(static_cast<std::string*>(owned)); },
        body.release());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds a reference of its own, so ours can go; the string is freed with the last
    // one.
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", origin.policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const ServedOrigin* served) {
    webkit_web_context_register_uri_scheme(context, kAppScheme, &serve_request, const_cast<ServedOrigin*>(served),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marked secure, the scheme does not count as mixed content beside https; marked CORS-enabled,
    // it may be the target of cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace vantorel::platform::linux_backend
