/*
 * Checks that filters from make_gtk_filter match display names by pattern whatever the case of
 * either side, by asking GTK itself through gtk_file_filter_filter.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/linux/file_filters.hpp"

namespace vantorel::platform {
namespace {

bool shows(GtkFileFilter* filter, const char* name) {
    // GTK reads just the fields that contains names, so the other members can stay null.
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

TEST(GtkFilter, PatternsMatchWithoutRegardToCase) {
    const auto allowed = linux_backend::make_gtk_filter({"Allowed", {"*.png", "*.JPG", "*.tar.gz"}});
    EXPECT_STREQ(gtk_file_filter_get_name(allowed.get()), "Allowed");
    // A pattern has to cover the whole name: photo.png.txt fails although it contains .png, and
    // jpg fails because *.JPG needs the dot.
    const std::vector<std::pair<const char*, bool>> cases{
        {"photo.png", true},      {"PHOTO.PNG", true},  {"x.Png", true},      {"y.jpg", true},
        {"\xe5\x9b\xbe.JPG", true}, {"a.TAR.GZ", true},   {"photo.png.txt", false}, {"photo.pn", false},
        {"jpg", false},           {"notes.txt", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(shows(allowed.get(), name), expected) << name;

    const auto all = linux_backend::make_gtk_filter({"All Files", {"*"}});
    for (const char* name : {"README", "a.b", ".hidden", "\xe6\x96\x87\xe4\xbb\xb6"}) EXPECT_TRUE(shows(all.get(), name)) << name;
}

}  // namespace
}  // namespace vantorel::platform
