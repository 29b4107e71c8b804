// A backend's dialog runs a nested event loop in which further commands are
// handled; a second dialog must not stack on the first.

#include "platform/dialogs.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vantorel::platform {
namespace {

// Answers every dialog with its title as the path; while a dialog is "open"
// it runs `while_open`, as a nested loop would run other commands.
class NestingDialogs final : public FileDialogs {
public:
    std::function<void()> while_open;
    int shown = 0;

    DialogAnswer open_file(const OpenFileRequest& request) override { return show(request.title); }
    DialogAnswer save_file(const SaveFileRequest& request) override { return show(request.initial_name); }
    DialogAnswer choose_folder(const FolderRequest& request) override { return show(request.title); }

private:
    DialogAnswer show(const std::string& answer) {
        ++shown;
        if (auto nested = std::exchange(while_open, nullptr)) nested();
        return std::optional<std::filesystem::path>(answer);
    }
};

TEST(Dialogs, ASecondRequestWhileOneIsOpenIsAnsweredAtOnce) {
    auto inner = std::make_unique<NestingDialogs>();
    auto& fake = *inner;
    const auto dialogs = one_dialog_at_a_time(std::move(inner));
    std::vector<DialogAnswer> nested;
    fake.while_open = [&] {
        nested.push_back(dialogs->open_file({"second", {}}));
        nested.push_back(dialogs->save_file({std::nullopt, std::nullopt, "third", {}}));
        nested.push_back(dialogs->choose_folder({"fourth", std::nullopt}));
    };
    const auto first = dialogs->choose_folder({"first", std::nullopt});
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), std::filesystem::path("first"));
    ASSERT_EQ(nested.size(), 3u);
    for (const auto& answer : nested) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), kDialogAlreadyOpen);
    }
    EXPECT_EQ(fake.shown, 1) << "no second dialog was shown";

    // Once the first has closed, the next one opens.
    EXPECT_EQ(dialogs->open_file({"later", {}}).value(), std::filesystem::path("later"));
    EXPECT_EQ(fake.shown, 2);
}

}  // namespace
}  // namespace vantorel::platform
