/*
 * Grants browsers cross-origin access by matching the Origin header against a fixed list.
 * preflight sets only the status of an allowed request, so decorate must also run on that response
 * to supply the allow headers.
 */
#include "cors.hpp"

#include <algorithm>

namespace devgw {

bool Cors::allowed(const std::string& origin) const {
    return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

void Cors::decorate(const httplib::Request& req, httplib::Response& res) const {
    const std::string origin = req.get_header_value("Origin");
    if (origin.empty() || !allowed(origin)) return;
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, X-File-Name, X-Asset-Kind");
    res.set_header("Access-Control-Expose-Headers", "Content-Type, Content-Disposition");
    // Browsers may reuse a pre-flight answer for 600 seconds.
    res.set_header("Access-Control-Max-Age", "600");
    // Caches must not hand one origin's answer to another.
    res.set_header("Vary", "Origin");
}

void Cors::preflight(const httplib::Request& req, httplib::Response& res) const {
    const std::string origin = req.get_header_value("Origin");
    if (origin.empty() || !allowed(origin)) {
        res.status = 403;
        res.set_content(R"({"detail":"origin_not_allowed"})", "application/json");
        return;
    }
    res.status = 204;
}

}  // namespace devgw
