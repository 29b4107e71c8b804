// Programs run to completion: the verdict of their exit status, and what
// they said when it was not 0.

#include "platform/posix/programs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::platform::posix {
namespace {

using namespace std::chrono_literals;

// Words after the script of sh -c become $0 and $1, so "[a b] [c;d]" comes back only if the
// arguments reach the shell unsplit and uninterpreted. What the program wrote is its error text;
// when it wrote nothing, its path with the status or signal takes that place.
TEST(Programs, ExitStatusZeroIsSuccessAndAnythingElseSaysWhy) {
    const auto programs = make_programs();
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        std::string error;  // empty: success
    } cases[] = {
        {"exits 0 quietly", "/bin/sh", {"-c", "exit 0"}, ""},
        {"exits 0 after talking", "/bin/sh", {"-c", "echo fine; echo also >&2"}, ""},
        {"names what is missing", "/bin/sh",
         {"-c", "echo 'libmissing.so.1 => not found' >&2; exit 127"}, "libmissing.so.1 => not found"},
        {"exits non-zero silently", "/bin/sh", {"-c", "exit 3"}, "/bin/sh exited with status 3"},
        {"is killed", "/bin/sh", {"-c", "kill -9 $$"}, "/bin/sh was ended by signal 9"},
        {"the arguments arrive as given", "/bin/sh", {"-c", "echo \"[$0] [$1]\"; exit 1", "a b", "c;d"},
         "[a b] [c;d]"},
        {"does not exist", "/nonexistent/program", {},
         "could not start /nonexistent/program: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        const auto ran = programs->run(c.program, c.arguments, 60s);
        // A successful run is compared as an empty string, so one check covers both outcomes.
        EXPECT_EQ(ran.ok() ? std::string() : ran.error(), c.error) << c.what;
    }
}

TEST(Programs, OnlyTheEndOfALongOutputIsKept) {
    const auto programs = make_programs();
    // head cuts the endless output of yes to 100000 bytes, far beyond the 4096 allowed below, so
    // the start has to be dropped. echo ends its word with a newline, which must be gone for the
    // text to end in "last".
    const auto ran = programs->run("/bin/sh", std::vector<std::string>{"-c", "yes x | head -c 100000; echo last; exit 1"}, 60s);
    ASSERT_FALSE(ran.ok());
    EXPECT_LE(ran.error().size(), 4096u);
    EXPECT_TRUE(ran.error().ends_with("last")) << ran.error().substr(ran.error().size() - 20);
}

}  // namespace
}  // namespace vantorel::platform::posix
