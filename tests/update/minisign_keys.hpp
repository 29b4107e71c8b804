#pragma once
// Key pairs and signatures made by the real minisign program, in a temporary
// folder, so the verifier is checked against the format as it is written.

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temporary_directory.hpp"

namespace vantorel::update::testing {

inline std::string to_base64(const std::string& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

inline void run(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

class MinisignKey {
public:
    // `name` keeps the files of several keys in one folder apart.
    MinisignKey(const std::filesystem::path& folder, const std::string& name)
        : public_file_(folder / (name + ".pub")), secret_file_(folder / (name + ".key")) {
        run("minisign -G -W -p " + quoted(public_file_) + " -s " + quoted(secret_file_));
    }

    const std::filesystem::path& public_file() const { return public_file_; }
    const std::filesystem::path& secret_file() const { return secret_file_; }
    // The key as the build setting holds it.
    std::string public_key_setting() const { return to_base64(vantorel::testing::read_text(public_file_)); }

    // The signature file's text; `legacy` signs the file itself rather than its hash.
    std::string sign(const std::filesystem::path& file, bool legacy = false,
                     const std::string& trusted_comment = "") const {
        const auto signature = file.string() + ".minisig";
        std::filesystem::remove(signature);
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(secret_file_) + " -m " +
            quoted(file) + (trusted_comment.empty() ? "" : " -t '" + trusted_comment + "'"));
        return vantorel::testing::read_text(signature);
    }

private:
    std::filesystem::path public_file_;
    std::filesystem::path secret_file_;
};

}  // namespace vantorel::update::testing
