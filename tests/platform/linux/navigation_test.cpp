/*
 * Checks that open_in_browser returns false for file, app, javascript, smb and mailto addresses
 * and for an empty string.
 */
#include "platform/linux/navigation.hpp"

#include <gtest/gtest.h>

namespace vantorel::platform::linux_backend {
namespace {

TEST(Navigation, OnlyWebPagesGoToTheBrowser) {
    for (const char* uri : {"file:///etc/passwd", "app://localhost/", "javascript:alert(1)", "smb://host/share",
                            "mailto:a@b.c", ""}) {
        EXPECT_FALSE(open_in_browser(uri)) << uri;
    }
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
