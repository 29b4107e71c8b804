#pragma once
// What the write loop writes in generation g, and what the test then expects
// to find: each generation differs from the next in length and in every
// part, so that a file holding pieces of two generations, or a shortened
// one, matches none.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "session/auth_state.hpp"

namespace vantorel::testing {

inline constexpr char kKillAppId[] = "com.vantorel.test";
inline constexpr char kDownloadName[] = "result.bin";

// Deterministic bytes: a small linear congruential sequence seeded by g.
inline std::string filler(std::uint64_t generation, std::size_t length) {
    std::string text(length, '\0');
    std::uint64_t state = generation * 0x9E3779B97F4A7C15ull + 1;
    for (auto& c : text) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>('a' + (state >> 59) % 26);
    }
    return text;
}

inline session::AuthState session_of(std::uint64_t generation) {
    const std::string g = std::to_string(generation);
    return {"user-" + g, "access-" + g + "-" + filler(generation, 200 + generation % 3000),
            "refresh-" + g + "-" + filler(generation + 1, 100 + generation % 700)};
}

inline std::string download_folder_of(std::uint64_t generation) {
    return "/srv/downloads/" + std::to_string(generation) + "/" + filler(generation, 10 + generation % 2000);
}

// From 64 KiB to about 1 MiB, so that a write takes long enough to be killed
// in the middle.
inline std::vector<std::uint8_t> download_of(std::uint64_t generation) {
    const std::string text = filler(generation, 64 * 1024 + (generation * 7919) % (960 * 1024));
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const std::string tag = "generation " + std::to_string(generation);
    std::copy(tag.begin(), tag.end(), bytes.begin());
    return bytes;
}

// Where the save dialog puts the download: a folder of the user's home.
inline std::filesystem::path download_target(const std::filesystem::path& home) {
    return home / "saved" / kDownloadName;
}

}  // namespace vantorel::testing
