// The pure rules of the local file commands: the accept list of the open
// dialog and the file name of a path.

#include <gtest/gtest.h>

#include "files/local_files.hpp"

namespace vantorel {
namespace {

// Each case runs normalise_extensions and then open_filter, so the table fixes the rules of the
// pair. Surrounding whitespace and leading dots go, entries with nothing left are dropped, and
// letter case, order and duplicates survive. An empty result widens the filter to all files.
TEST(AcceptList, NormalisesEntriesAndBuildsTheSingleFilter) {
    struct Case {
        std::vector<std::string> accept;
        platform::FileFilter filter;
    };
    const std::vector<Case> cases{
        {{".png", " JPG ", ".", ""}, {"Allowed", {"*.png", "*.JPG"}}},
        {{}, {"All Files", {"*"}}},
        {{" . ", "\t"}, {"All Files", {"*"}}},
        {{"..webp", "mp4", "mp4", "tar.gz"}, {"Allowed", {"*.webp", "*.mp4", "*.mp4", "*.tar.gz"}}},
        {{"\xe3\x80\x80.\xe5\x9b\xbe"}, {"Allowed", {"*.\xe5\x9b\xbe"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(files::open_filter(files::normalise_extensions(c.accept)), c.filter);
}

TEST(LastComponent, NamesTheFileOrNothing) {
    // A trailing slash or "/." still names the directory before it, while a final ".." gives
    // nullopt. The byte \xff cannot occur in UTF-8, so that name gives nullopt too.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"/home/u/photo.png", "photo.png"},
        {"photo.png", "photo.png"},
        {"/home/u/dir/", "dir"},
        {"/home/u/dir/.", "dir"},
        {"/a//b", "b"},
        {"/home/u/my file \xe5\x9b\xbe.png", "my file \xe5\x9b\xbe.png"},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"/home/..", std::nullopt},
        {"/home/bad\xff.png", std::nullopt},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(files::last_component(path), name) << path;
}

}  // namespace
}  // namespace vantorel
