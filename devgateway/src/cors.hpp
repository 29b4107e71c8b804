#pragma once
// Cross-origin rules: the client page lives on its own origin and calls the
// gateway with Authorization and Content-Type, so browsers pre-flight.

#include <httplib.h>

#include <string>
#include <vector>

namespace devgw {

class Cors {
public:
    explicit Cors(std::vector<std::string> origins) : origins_(std::move(origins)) {}
    bool allowed(const std::string& origin) const;
    // Adds the allow headers to any response of an allowed origin.
    void decorate(const httplib::Request& req, httplib::Response& res) const;
    // Answers an OPTIONS pre-flight: 204 for allowed origins, 403 otherwise.
    void preflight(const httplib::Request& req, httplib::Response& res) const;

private:
    std::vector<std::string> origins_;
};

}  // namespace devgw
