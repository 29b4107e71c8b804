/*
 * Answers requests for the front end from Brotli-compressed files held in memory. A path is looked
 * up in the table, falls back to the entry document when no key matches, and the chosen file is
 * decompressed anew on each call. check_files runs the same decompression over the table, so
 * damage shows up without serving a request.
 */
#include "app/frontend.hpp"

#include <array>
#include <memory>
#include <utility>

#include <brotli/decode.h>

#include "core/media_types.hpp"

namespace vantorel::app {

std::string content_type_for(std::string_view path) {
    std::string type = media_type_for_path(path);
    if (type.starts_with("text/")) type += "; charset=utf-8";
    return type;
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return Failure{"out of memory"};
    std::string out;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    for (;;) {
        // The whole chunk is offered again each round, while next_in and available_in carry over
        // so that decoding resumes where it stopped.
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        const auto status =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // available_out is the room left over: 65000 of 65536 left means 536 bytes to keep. This
        // comes before the status checks because the final round can also produce output.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        if (status == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // All the input was offered at once, so a decoder that wants more has truncated or empty
        // data, which fails like any decoding error.
        return Failure{"corrupt embedded asset"};
    }
}

Result<void> check_files(std::span<const assets::EmbeddedFile> files) {
    bool entry = false;
    for (const auto& file : files) {
        if (auto bytes = brotli_decompress(file.brotli); !bytes) {
            return Failure{"the embedded front end is damaged: " + std::string(file.path) + ": " + bytes.error()};
        }
        entry = entry || file.path == kEntryDocument;
    }
    if (!entry) return Failure{"the embedded front end holds no entry document"};
    return {};
}

Result<ServedFile> Frontend::serve(std::string_view path) const {
    const auto find = [this](std::string_view key) -> const assets::EmbeddedFile* {
        for (const auto& file : files_) {
            if (file.path == key) return &file;
        }
        return nullptr;
    };
    const auto* file = find(path);
    if (file == nullptr) file = find(kEntryDocument);
    if (file == nullptr) return Failure{"the front end holds no entry document"};
    auto bytes = brotli_decompress(file->brotli);
    if (!bytes) return bytes.failure();
    // Path and type follow the key that answered, not the request, so a fallback reply is labelled
    // as the entry document.
    return ServedFile{std::string(file->path), std::move(bytes).value(), content_type_for(file->path)};
}

}  // namespace vantorel::app
