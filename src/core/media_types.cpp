/*
 * Maps a path to a media type by the extension of its last component. The path is cut down in
 * steps, first to the part after the last separator, then to what follows its last dot, and that
 * remainder is looked up in a constant table of pairs. A step that finds nothing usable leaves
 * early with the same generic type, so callers get a type for every input and have no error to
 * handle. No file is opened: the name alone decides.
 */
#include "core/media_types.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/ascii.hpp"
#include "core/path_text.hpp"
#include "core/utf8.hpp"

namespace vantorel {
namespace {

// The common web-server list, trimmed to what users attach and save here
// (images, video, audio, text and archives) and what the embedded front end
// is built from (fonts, WebAssembly). Extensions in lower case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 97> kTable{{
    // images
    {"apng", "image/apng"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"gif", "image/gif"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"ico", "image/x-icon"},
    {"jfif", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"jxl", "image/jxl"},
    {"pjp", "image/jpeg"},
    {"pjpeg", "image/jpeg"},
    {"png", "image/png"},
    {"psd", "image/vnd.adobe.photoshop"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"wbmp", "image/vnd.wap.wbmp"},
    {"webp", "image/webp"},
    // video
    {"3g2", "video/3gpp2"},
    {"3gp", "video/3gpp"},
    {"3gpp", "video/3gpp"},
    {"asf", "video/x-ms-asf"},
    {"asx", "video/x-ms-asf"},
    {"avi", "video/x-msvideo"},
    {"flv", "video/x-flv"},
    {"m1v", "video/mpeg"},
    {"m2v", "video/mpeg"},
    {"m4v", "video/x-m4v"},
    {"mkv", "video/x-matroska"},
    {"mng", "video/x-mng"},
    {"mov", "video/quicktime"},
    {"mp4", "video/mp4"},
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpg4", "video/mp4"},
    {"ogv", "video/ogg"},
    {"qt", "video/quicktime"},
    {"ts", "video/mp2t"},
    {"webm", "video/webm"},
    {"wmv", "video/x-ms-wmv"},
    // audio
    {"aac", "audio/aac"},
    {"aif", "audio/aiff"},
    {"aifc", "audio/aiff"},
    {"aiff", "audio/aiff"},
    {"amr", "audio/amr"},
    {"au", "audio/basic"},
    {"flac", "audio/flac"},
    {"kar", "audio/midi"},
    {"m3u", "audio/x-mpegurl"},
    {"m4a", "audio/mp4"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mka", "audio/x-matroska"},
    {"mp2", "audio/mpeg"},
    {"mp3", "audio/mpeg"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/opus"},
    {"ra", "audio/x-realaudio"},
    {"snd", "audio/basic"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"wma", "audio/x-ms-wma"},
    // text
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ics", "text/calendar"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"srt", "application/x-subrip"},
    {"tsv", "text/tab-separated-values"},
    {"txt", "text/plain"},
    {"vtt", "text/vtt"},
    {"xml", "text/xml"},
    {"yaml", "text/yaml"},
    {"yml", "text/yaml"},
    // archives and documents
    {"7z", "application/x-7z-compressed"},
    {"bz2", "application/x-bzip2"},
    {"gz", "application/gzip"},
    {"pdf", "application/pdf"},
    {"rar", "application/vnd.rar"},
    {"tar", "application/x-tar"},
    {"tgz", "application/gzip"},
    {"xz", "application/x-xz"},
    {"zip", "application/zip"},
    {"zst", "application/zstd"},
    // the front end's own files
    {"wasm", "application/wasm"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

// The shared answer for a missing, malformed or unlisted extension; a caller cannot tell from it
// which of the three applied.
constexpr std::string_view kFallback = "application/octet-stream";

}  // namespace

// Works on views into `path` and copies just the chosen type into the result, so nothing returned
// depends on the argument's lifetime.
std::string media_type_for_path(std::string_view path) {
    // A leading dot marks a hidden file, not an extension: ".bashrc" has none.
    const std::string_view name = paths::after_last_separator(path);
    // The last dot counts: in "archive.tar.gz" it sits at index 11, which leaves "gz" and gives
    // application/gzip. Searching `name` rather than `path` keeps a dot in a folder name, as in
    // "v1.2/readme", from being taken for an extension.
    const auto dot = name.rfind('.');
    // Covers no dot ("readme"), a leading one and a trailing one: "notes." has its dot at 5 and
    // size 6, so nothing follows it. Past this point `extension` holds at least one byte.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(kFallback);
    const std::string_view extension = name.substr(dot + 1);
    if (!utf8::is_valid(extension)) return std::string(kFallback);
    // The keys are distinct, so the order of the rows does not affect the answer. New keys must
    // stay unique, since the first match ends the scan.
    for (const auto& [known, type] : kTable)
        if (ascii::equal_ignoring_case(extension, known)) return std::string(type);
    return std::string(kFallback);
}

}  // namespace vantorel
