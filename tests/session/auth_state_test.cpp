/*
 * Checks how a JSON value becomes an AuthState or an exact error text, and how an AuthState is
 * written back as JSON.
 */
#include "session/auth_state.hpp"

#include <gtest/gtest.h>

namespace vantorel::session {
namespace {

using Json = nlohmann::json;

TEST(AuthStateArgument, ChecksMembersInKeyOrderThenReportsTheFirstMissing) {
    struct Case {
        Json value;
        std::string error;
    };
    // Json objects keep their keys sorted, so access_token is visited before user_id: with both of
    // the wrong type, the null is reported, not the 1. Absent members are reported in another
    // order, user_id first, as the empty object shows.
    const std::vector<Case> cases{
        {{{"access_token", "a"}, {"refresh_token", "r"}}, "missing field `user_id`"},
        {{{"user_id", "u"}, {"refresh_token", "r"}}, "missing field `access_token`"},
        {Json::object(), "missing field `user_id`"},
        // A wrong type is found while visiting, before any absent member is noticed.
        {{{"user_id", 5}}, "invalid type: integer `5`, expected a string"},
        {{{"access_token", nullptr}, {"user_id", 1}}, "invalid type: null, expected a string"},
        {Json::array({"u", "a", "r"}), "invalid type: sequence, expected struct AuthState"},
        {Json("u"), "invalid type: string \"u\", expected struct AuthState"},
    };
    for (const auto& c : cases) EXPECT_EQ(auth_state_argument(&c.value, "state").error(), c.error) << c.value.dump();

    // Unknown members such as device_id are ignored whatever their type, and the spaces around the
    // user id are kept.
    const Json good{{"user_id", " u "}, {"access_token", "a"}, {"refresh_token", "r"}, {"device_id", 9}};
    EXPECT_EQ(auth_state_argument(&good, "state").value(), (AuthState{" u ", "a", "r"}));
}

// Sorted keys would put access_token first, so the comparison of the dumped text pins the order.
// The quote inside the token must come out escaped.
TEST(AuthStateArgument, IsWrittenBackInDeclarationOrder) {
    EXPECT_EQ(to_json(AuthState{"u", "a\"1", "r"}).dump(), R"({"user_id":"u","access_token":"a\"1","refresh_token":"r"})");
}

}  // namespace
}  // namespace vantorel::session
