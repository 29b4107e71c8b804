#pragma once
// Request parsing and response writing shared by the route modules.

#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "outcome.hpp"

namespace devgw {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Largest JSON body any endpoint accepts; uploads have their own limit.
inline constexpr std::size_t kMaxJsonBody = 1 << 20;
// Bodies up to this much beyond a limit are read and dropped, so the client,
// which is still sending, can read the refusal instead of a reset.
inline constexpr std::uint64_t kDrainAllowance = 64ull << 20;

// A header exactly as received. httplib's get_header_value stops at a NUL,
// which would hide one from the checks.
std::string raw_header(const httplib::Request& req, const std::string& name);

void send_json(httplib::Response& res, int status, const json& body);
void send_json(httplib::Response& res, int status, const ojson& body);
void send_error(httplib::Response& res, const ApiError& error);
// Text the error handler puts in an otherwise empty error response.
std::string default_detail(int status);

// The body as a JSON object, with a readable detail for anything else.
Outcome<json> parse_object(const std::string& body);
// An empty body counts as an empty object, for bodiless POST actions.
Outcome<json> parse_optional_object(const std::string& body);

Outcome<std::string> require_text(const json& object, const char* key);
Outcome<std::optional<std::string>> optional_text(const json& object, const char* key);
Outcome<std::int64_t> require_integer(const json& object, const char* key);

// Sends the error of a failed outcome; true when it did.
template <class T>
bool failed(httplib::Response& res, const Outcome<T>& outcome) {
    if (outcome) return false;
    send_error(res, outcome.error());
    return true;
}

// Path parameter n of a regex route.
std::string path_arg(const httplib::Request& req, std::size_t n);

// Answers 200 with the file's bytes, read in chunks as the client takes them
// so a large result never sits whole in memory. False when the file's size
// cannot be read; nothing is sent then.
bool stream_file(httplib::Response& res, const std::filesystem::path& file, const std::string& mime_type);

}  // namespace devgw
