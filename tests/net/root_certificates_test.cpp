// The compiled-in roots are the Mozilla list as the package ships it, one
// certificate per file, and nothing the machine added to its merged bundle;
// and the generator takes exactly the *.crt files of a folder, in name order.

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "net/root_certificates.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::testing {
namespace {

// The DER encoding of every certificate in a PEM text.
std::multiset<std::string> certificates_in(std::string_view pem) {
    std::multiset<std::string> found;
    const std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                          &BIO_free);
    while (X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
        unsigned char* der = nullptr;
        const int length = i2d_X509(certificate, &der);
        if (length > 0) found.emplace(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
        OPENSSL_free(der);
        X509_free(certificate);
    }
    return found;
}

std::multiset<std::string> certificates_from(const fs::path& source) {
    if (!fs::is_directory(source)) return certificates_in(read_text(source));
    std::multiset<std::string> found;
    for (const auto& entry : fs::directory_iterator(source)) {
        if (entry.path().extension() != ".crt") continue;
        const auto one = certificates_in(read_text(entry.path()));
        EXPECT_EQ(one.size(), 1u) << entry.path() << " holds one certificate";
        found.insert(one.begin(), one.end());
    }
    return found;
}

TEST(RootCertificates, AreExactlyTheCertificatesOfTheConfiguredSource) {
    const auto bundle = net::root_certificates();
    const auto compiled = certificates_in({reinterpret_cast<const char*>(bundle.data()), bundle.size()});
    const auto expected = certificates_from(ROOT_CERTIFICATES_SOURCE);
    EXPECT_GT(expected.size(), 100u) << "the Mozilla list has well over a hundred roots";
    EXPECT_EQ(compiled.size(), expected.size());
    EXPECT_TRUE(compiled == expected) << "every root of " << ROOT_CERTIFICATES_SOURCE << " and nothing else";
}

class Generator : public ::testing::Test {
protected:
    // Runs the generator on `input`; the bundle it wrote, or nullopt when it failed.
    std::optional<std::string> generate(const fs::path& input) const {
        const auto output = folder_.path() / "root_certificates.cpp";
        fs::remove(output);
        const std::string command = std::string("\"") + CMAKE_BINARY + "\" -DINPUT=\"" + input.string() +
                                    "\" -DOUTPUT=\"" + output.string() + "\" -P \"" + EMBED_SCRIPT +
                                    "\" >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return std::nullopt;
        // The bytes come back from the "0x.." list of the generated array.
        const std::string source = read_text(output);
        std::string bytes;
        for (std::size_t at = source.find("0x", source.find('{')); at != std::string::npos;
             at = source.find("0x", at + 4))
            bytes += static_cast<char>(std::stoi(source.substr(at + 2, 2), nullptr, 16));
        return bytes;
    }

    TemporaryDirectory folder_;
};

TEST_F(Generator, TakesEveryCrtFileInNameOrderEachEndingALine) {
    const auto roots = folder_.path() / "roots";
    write_text(roots / "b_root.crt", "-----B-----\n");
    write_text(roots / "a_root.crt", "-----A-----");  // no final line break
    write_text(roots / "c_root.crt", "-----C-----\n");
    write_text(roots / "README", "not a certificate\n");
    write_text(roots / "local.pem", "a local addition\n");

    EXPECT_EQ(generate(roots), "-----A-----\n-----B-----\n-----C-----\n");
    EXPECT_EQ(generate(roots / "b_root.crt"), "-----B-----\n") << "one bundle file is taken as it is";

    fs::create_directories(folder_.path() / "empty");
    EXPECT_EQ(generate(folder_.path() / "empty"), std::nullopt) << "a folder without certificates fails the build";
}

}  // namespace
}  // namespace vantorel::testing
