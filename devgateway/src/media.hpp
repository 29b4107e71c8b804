#pragma once
// Result files: real, small media of the workflow's kind, drawn
// deterministically from the task's parameters.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "http.hpp"
#include "outcome.hpp"

namespace devgw {

struct ResultMeta {
    std::string kind;       // image, video, audio or json
    std::string mime_type;
    std::string file_name;  // the name the client saves under
    std::string extension;  // of the stored file, which is named by task id
};

ResultMeta result_meta(const std::string& result_kind, const std::string& workflow_key, const std::string& task_id);
std::filesystem::path result_path(const std::filesystem::path& results_dir, const std::string& task_id,
                                  const ResultMeta& meta);

// Writes the result file atomically. Video needs the ffmpeg program.
Outcome<Done> produce_result(const std::string& result_kind, const std::string& workflow_key,
                             const std::string& task_id, const json& params, const std::filesystem::path& file);

// Exposed for tests: the encoders.
std::string encode_png(int width, int height, std::uint64_t seed);
std::string encode_wav(double seconds, std::uint64_t seed);

// Runs a program with an argument vector (no shell), output discarded, and
// waits at most timeout_sec. Returns the exit status or a failure.
Outcome<int> run_program(const std::vector<std::string>& argv, int timeout_sec);

}  // namespace devgw
