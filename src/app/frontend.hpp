#pragma once
// Serving the embedded front end: a request path is answered with the
// decompressed file, and every path that is not a file of the table with the
// entry document, so each route of the front end's router loads the same page.

#include <span>
#include <string>
#include <string_view>

#include "app/embedded_assets.hpp"
#include "core/result.hpp"

namespace vantorel::app {

struct ServedFile {
    std::string path;  // the key that answered
    std::string bytes;
    std::string content_type;
};

inline constexpr std::string_view kEntryDocument = "/index.html";

class Frontend {
public:
    explicit Frontend(std::span<const assets::EmbeddedFile> files) : files_(files) {}

    // `path` is the request's path without query or fragment.
    Result<ServedFile> serve(std::string_view path) const;

private:
    std::span<const assets::EmbeddedFile> files_;
};

// Whether a program with these files can show its front end at all: every
// file decompresses and the entry document is among them. The failure names
// the first file that does not.
Result<void> check_files(std::span<const assets::EmbeddedFile> files);

// The media type of the path's extension; text types are declared UTF-8.
std::string content_type_for(std::string_view path);
Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace vantorel::app
