/*
 * Draws a task's result file from its parameters: a PNG, a WAV, a JSON prompt plan or a short MP4.
 * produce_result hashes the text parameters and the workflow key into one 64-bit seed, and
 * colours, shapes and notes are taken from its bits, so equal input gives equal pictures and
 * sound. PNG and WAV bytes are built in memory, while video goes through run_program to ffmpeg and
 * a temporary file. result_meta and result_path decide the names; produce_result writes to the
 * path it is handed.
 */
#include "media.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "util.hpp"

extern char** environ;

namespace devgw {

namespace {

void put_be32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// Writes the low bytes of v, least significant first, as WAV needs: 22050 (0x5622) in 4 bytes
// becomes 22 56 00 00.
void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The length field counts the data alone, but the CRC covers type and data, which is why both are
// joined in body first. type must hold at least four characters.
void png_chunk(std::string& out, const char* type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    put_be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))));
}

struct Rgb {
    double r, g, b;
};

// Takes 24 bits of the seed from shift upward, red in the lowest byte. Shifts 0 and 24 give two
// colours that share no bits.
Rgb palette(std::uint64_t seed, int shift) {
    const std::uint64_t v = seed >> shift;
    return {static_cast<double>(v & 0xff), static_cast<double>((v >> 8) & 0xff), static_cast<double>((v >> 16) & 0xff)};
}

// Reads a number sent as a string; a JSON number, a missing key, text without a leading number or
// a value too large for long gives the fallback. std::stol stops at the first non-digit, so
// "768px" counts as 768. Clamping applies to parsed values only: "5000" with hi 4096 becomes 4096,
// while the fallback is returned as it stands.
long param_int(const json& params, const char* key, long fallback, long lo, long hi) {
    const auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return fallback;
    try {
        return std::clamp(std::stol(it->get<std::string>()), lo, hi);
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string param_text(const json& params, const char* key) {
    const auto it = params.find(key);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string hex_color(const Rgb& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02x%02x%02x", static_cast<int>(c.r), static_cast<int>(c.g),
                  static_cast<int>(c.b));
    return buf;
}

}  // namespace

std::string encode_png(int width, int height, std::uint64_t seed) {
    // A diagonal gradient between two colours of the seed with soft rings
    // around a seeded centre: cheap, deterministic and clearly an image.
    const Rgb a = palette(seed, 0), b = palette(seed, 24);
    const double cx = static_cast<double>((seed >> 48) % 1000) / 1000.0 * width;
    const double cy = static_cast<double>((seed >> 38) % 1000) / 1000.0 * height;
    const double ring = 12.0 + static_cast<double>((seed >> 56) % 40);
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // filter type: none
        for (int x = 0; x < width; ++x) {
            // t runs from 0 at the top left towards 1 at the bottom right and mixes a into b; glow
            // swings between 0.5 and 1 with the distance from the centre.
            const double t = (static_cast<double>(x) / width + static_cast<double>(y) / height) / 2.0;
            const double d = std::hypot(x - cx, y - cy);
            const double glow = 0.75 + 0.25 * std::cos(d / ring);
            raw.push_back(static_cast<char>(std::clamp((a.r + (b.r - a.r) * t) * glow, 0.0, 255.0)));
            raw.push_back(static_cast<char>(std::clamp((a.g + (b.g - a.g) * t) * glow, 0.0, 255.0)));
            raw.push_back(static_cast<char>(std::clamp((a.b + (b.b - a.b) * t) * glow, 0.0, 255.0)));
        }
    }
    // compressBound gives the worst-case size for the buffer; compress2 then overwrites
    // packed_size with the real length, to which the string is cut.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(packed_size);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_be32(header, static_cast<std::uint32_t>(width));
    put_be32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    png_chunk(png, "IHDR", header);
    png_chunk(png, "IDAT", packed);
    png_chunk(png, "IEND", "");
    return png;
}

std::string encode_wav(double seconds, std::uint64_t seed) {
    // A short seeded melody of sine notes, 16-bit mono.
    constexpr std::uint32_t rate = 22050;
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    static constexpr double scale[] = {261.63, 293.66, 329.63, 392.00, 440.00, 523.25};
    std::string data;
    data.reserve(samples * 2);
    // A note lasts 5512 samples, about a quarter of a second, so 8 seconds hold 32 notes and 16
    // samples of a 33rd.
    const std::uint32_t note_len = rate / 4;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const std::uint32_t note = i / note_len;
        // Each note shifts the seed four bits further. After 16 notes the shift starts again at 0,
        // which keeps it below 64 and repeats the tune.
        const double freq = scale[(seed >> ((note % 16) * 4)) % 6];
        const double pos = static_cast<double>(i % note_len) / note_len;
        // The volume climbs from zero over the first twentieth of a note and then fades to about
        // 0.3, so a new note starts from silence when the frequency changes.
        const double envelope = std::min(1.0, pos * 20) * (1.0 - pos * 0.7);
        const double v = 0.3 * envelope * std::sin(2 * M_PI * freq * i / rate);
        // Going through int16_t and uint16_t keeps the two's complement bits of negative samples:
        // -1 is written as ff ff.
        put_le(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)), 2);
    }
    std::string wav = "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the fmt chunk and
    // 8 for the data header make 36. One second has 44,100 data bytes, so 44,136 is stored.
    put_le(wav, 36 + static_cast<std::uint32_t>(data.size()), 4);
    wav += "WAVEfmt ";
    put_le(wav, 16, 4);
    put_le(wav, 1, 2);  // PCM
    put_le(wav, 1, 2);  // mono
    put_le(wav, rate, 4);
    put_le(wav, rate * 2, 4);
    put_le(wav, 2, 2);
    put_le(wav, 16, 2);
    wav += "data";
    put_le(wav, static_cast<std::uint32_t>(data.size()), 4);
    wav += data;
    return wav;
}

Outcome<int> run_program(const std::vector<std::string>& argv, int timeout_sec) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return ApiError{500, argv[0] + " could not start: " + std::strerror(rc)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_sec);
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child runs, so the loop polls every 20 ms. The exit
    // is checked before the deadline, so a child that has already finished is reported by its
    // status even when time is up.
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return ApiError{500, argv[0] + " could not be awaited"};
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught or blocked, so the blocking waitpid that follows can reap
            // the child and leave no zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return ApiError{500, argv[0] + " timed out"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status)) return ApiError{500, argv[0] + " ended by a signal"};
    return WEXITSTATUS(status);
}

// The download name uses the first 8 characters of the task id, the stored file the whole id
// through result_path. Unlisted kinds get the PNG description, so a new kind needs a branch here
// as well as in produce_result.
ResultMeta result_meta(const std::string& result_kind, const std::string& workflow_key, const std::string& task_id) {
    const std::string stem = workflow_key + "-" + task_id.substr(0, 8);
    if (result_kind == "video") return {"video", "video/mp4", stem + ".mp4", ".mp4"};
    if (result_kind == "audio") return {"audio", "audio/wav", stem + ".wav", ".wav"};
    if (result_kind == "json") return {"json", "application/json", stem + ".json", ".json"};
    return {"image", "image/png", stem + ".png", ".png"};
}

std::filesystem::path result_path(const std::filesystem::path& results_dir, const std::string& task_id,
                                  const ResultMeta& meta) {
    return results_dir / (task_id + meta.extension);
}

Outcome<Done> produce_result(const std::string& result_kind, const std::string& workflow_key,
                             const std::string& task_id, const json& params, const std::filesystem::path& file) {
    // The separators keep the fields apart: prompt "ab" alone and prompt "a" with script "b" give
    // different texts. The task id is left out, so two tasks with the same text get the same seed.
    const std::string text = param_text(params, "prompt") + "|" + param_text(params, "script") + "|" +
                             param_text(params, "lyrics") + "|" + param_text(params, "subject") + "|" + workflow_key;
    const std::uint64_t seed = digest64(text);
    if (result_kind == "image") {
        const long w = param_int(params, "width", 768, 16, 4096);
        const long h = param_int(params, "height", 768, 16, 4096);
        if (!write_file_atomic(file, encode_png(static_cast<int>(w), static_cast<int>(h), seed)))
            return ApiError{500, "result file could not be written"};
        return Done{};
    }
    if (result_kind == "audio") {
        const long seconds = param_int(params, "duration", 6, 1, 600);
        // The song length is honoured up to a short preview: enough to play,
        // small enough to keep the data folder light.
        if (!write_file_atomic(file, encode_wav(static_cast<double>(std::min(seconds, 8L)), seed)))
            return ApiError{500, "result file could not be written"};
        return Done{};
    }
    if (result_kind == "json") {
        ojson doc{{"workflow_key", workflow_key},
                  {"task_id", task_id},
                  {"subject", param_text(params, "subject")},
                  {"prompt_plan",
                   ojson{{"scene", param_text(params, "subject")},
                         {"mood", param_text(params, "mood").empty() ? "自然" : param_text(params, "mood")},
                         {"details", param_text(params, "details")},
                         {"camera", (seed & 1) ? "中景，平视" : "特写，浅景深"},
                         {"lighting", (seed & 2) ? "柔和侧光" : "霓虹逆光"}}},
                  {"prompt", param_text(params, "subject") + "，" +
                                 (param_text(params, "mood").empty() ? "自然" : param_text(params, "mood")) +
                                 "氛围，电影级光影，细节丰富"}};
        if (!write_file_atomic(file, doc.dump(2)))
            return ApiError{500, "result file could not be written"};
        return Done{};
    }
    // Video: keep it small and short; the requested aspect ratio is kept with
    // the longer side at most 480 pixels, both sides even as H.264 needs.
    long w = param_int(params, "width", 480, 16, 4096);
    long h = param_int(params, "height", 832, 16, 4096);
    // Capped at 1 so that small sizes are not enlarged. 1920 x 1080 gives 0.25 and 480 x 270; 960
    // x 542 gives 0.5, and the height of 271 is rounded down to 270. For 4096 x 16 the short side
    // would drop to 0 and is raised to 16.
    const double shrink = std::min(1.0, 480.0 / static_cast<double>(std::max(w, h)));
    w = std::max(16L, static_cast<long>(w * shrink) / 2 * 2);
    h = std::max(16L, static_cast<long>(h * shrink) / 2 * 2);
    std::string tmp_name(".");  // appended piecewise: GCC 12 -O3 warns wrongly on the one-line form
    tmp_name += file.filename().string();
    tmp_name += ".tmp-";
    tmp_name += random_id();
    tmp_name += ".mp4";
    // Same folder as the target, so the final rename stays on one file system; the .mp4 ending
    // tells ffmpeg which container to write.
    const auto tmp = file.parent_path() / tmp_name;
    const std::string source = "gradients=s=" + std::to_string(w) + "x" + std::to_string(h) +
                               ":c0=" + hex_color(palette(seed, 0)) + ":c1=" + hex_color(palette(seed, 24)) +
                               ":seed=" + std::to_string(seed % 100000) + ":speed=0.04:rate=24:duration=2";
    const std::string tone = "sine=frequency=" + std::to_string(220 + seed % 440) + ":duration=2";
    auto rc = run_program({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           source, "-f", "lavfi", "-i", tone, "-c:v", "libx264", "-preset", "veryfast", "-crf", "30",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-shortest", "-movflags", "+faststart",
                           tmp.string()},
                          120);
    // rc is either a failure from run_program or ffmpeg's exit status. The error_code form of
    // remove does not throw when tmp was never made, so the first failure is the one reported.
    if (!rc || *rc != 0) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return ApiError{500, rc ? "ffmpeg failed with status " + std::to_string(*rc) : rc.error().detail};
    }
    // Reached only after status 0, so a failed encode does not show up under the final name.
    if (!fsync_and_rename(tmp, file)) return ApiError{500, "result file could not be written"};
    return Done{};
}

}  // namespace devgw
