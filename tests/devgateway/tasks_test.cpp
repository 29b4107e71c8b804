// Tasks and assets: the client's requests for every workflow, the lifecycle
// to each final status with its ledger entries, limits, deletion modes,
// isolation between users, uploads and restarts.

#include "harness.hpp"

namespace devgw::test {
namespace {

// Width and height are text, the form in which the client sends its parameters. A task made from
// this costs 4 credits, which the balances below rely on.
json t2i(const std::string& prompt) {
    return {{"workflow_key", "text_to_image"},
            {"params", {{"prompt", prompt}, {"width", "96"}, {"height", "64"}}},
            {"asset_bindings", json::object()}};
}

// The body is the raw file; name and kind travel in headers. The kind is taken as declared, so the
// same ten digits pass as image, video or audio. Returns an empty id if the upload gave none.
std::string upload(Api& api, const std::string& token, const std::string& kind, const std::string& name = "a.bin",
                   const std::string& bytes = "0123456789") {
    auto r = api.post_text("/api/v1/assets", bytes, token, "application/octet-stream",
                           {{"X-File-Name", name}, {"X-Asset-Kind", kind}});
    EXPECT_EQ(r.status, 200) << r.text;
    return r.body.value("id", "");
}

// Any status but 200 gives null JSON, so an error body is not mistaken for a task.
json find_task(Api& api, const std::string& token, const std::string& id) {
    auto r = api.get("/api/v1/tasks/" + id, token);
    return r.status == 200 ? r.body : json();
}

// Polls for this exact status. One that is passed through between two polls can be missed, so wait
// for a final status, or slow the clock so that the task stays where it is.
bool reaches(Api& api, const std::string& token, const std::string& id, const std::string& status) {
    return eventually([&] { return find_task(api, token, id).value("status", "") == status; });
}

// The newest entry comes first, which is why tests read index 0 for the latest change.
json ledger(Api& api, const std::string& token) { return api.get("/api/v1/credits/ledger", token).body; }

// Requests exactly as the client's submission mapping builds them, one per
// underlying workflow; the gateway must accept every one.
TEST(TaskRequests, EveryUnderlyingWorkflowAcceptsTheClientsRequest) {
    // A slow clock keeps the tasks queued: this test is about acceptance.
    Harness gw([](Settings& s) {
        s.time_scale = 1000;
        // All 35 requests below stay active together, so the limit has to be well above that or
        // the later ones would be refused.
        s.max_active_tasks = 100;
    });
    Api& api = gw.api();
    // Enough credits for the whole list, so that no request fails for lack of balance.
    const std::string token = token_of(api.sign_up("mapper", 5000));
    const std::string img = upload(api, token, "image"), vid = upload(api, token, "video"),
                      aud = upload(api, token, "audio");
    const json size_sd = {{"width", "480"}, {"height", "832"}};
    // Takes the base by value, so the shared objects p and pn stay as they are. Members of more
    // replace those with the same name.
    auto with = [](json base, const json& more) {
        base.update(more);
        return base;
    };
    const json p = {{"prompt", "一只猫"}};
    // The client sends the negative prompt even when it is empty, so an empty value must not count
    // as invalid.
    const json pn = {{"prompt", "一只猫"}, {"negative_prompt", ""}};
    // Each entry holds the workflow key, its parameters and its asset bindings. Numbers are text
    // throughout, and asset slots hold the ids returned by the uploads above.
    const std::vector<std::tuple<std::string, json, json>> requests = {
        {"text_to_image", with(p, {{"width", "1024"}, {"height", "1024"}}), json::object()},
        {"flux2_klein_text_to_image", with(p, {{"width", "1344"}, {"height", "768"}}), json::object()},
        {"qwen_2512_text_to_image", with(p, {{"width", "768"}, {"height", "1344"}}), json::object()},
        {"qwen_text_to_image", with(p, {{"width", "1024"}, {"height", "1024"}}), json::object()},
        {"z_turbo_text_to_image", with(p, {{"width", "1024"}, {"height", "1024"}}), json::object()},
        {"z_image_text_to_image", with(p, {{"width", "1024"}, {"height", "1024"}}), json::object()},
        {"controlnet_image_generation", p, {{"reference_image", img}}},
        {"qwen_semantic_image_edit", p, {{"source_image", img}, {"reference_image", img}}},
        {"firered_image_edit", p, {{"source_image", img}, {"reference_image", img}}},
        {"image_edit", p, {{"source_image", img}, {"reference_image", img}}},
        {"flux2_multi_reference_image_edit", with(p, {{"width", "1024"}, {"height", "1024"}}),
         {{"primary_reference_image", img}}},
        {"ltx_image_to_video", with(p, {{"width", "720"}, {"height", "1280"}, {"length", "9"}}), {{"source_image", img}}},
        {"wan_image_to_video_14b", with(with(p, size_sd), {{"length", "81"}}), {{"source_image", img}}},
        {"image_to_video", with(with(p, size_sd), {{"length", "129"}}), {{"source_image", img}}},
        {"ltx_first_last_frame_video", with(p, {{"width", "720"}, {"height", "1280"}, {"length", "5"}}),
         {{"start_image", img}, {"end_image", img}}},
        {"wan_first_last_frame_video", with(with(p, size_sd), {{"length", "81"}}),
         {{"start_image", img}, {"end_image", img}}},
        {"steady_dancer_motion_drive", pn, {{"source_image", img}, {"source_video", vid}}},
        {"scail_pose_control", with(pn, size_sd), {{"source_image", img}, {"source_video", vid}}},
        {"motion_drive", with(p, size_sd), {{"source_image", img}, {"source_video", vid}}},
        {"ltx_custom_audio_video", pn, {{"source_image", img}, {"source_audio", aud}}},
        {"ltx_custom_audio_video", with(pn, {{"length", "5"}}), {{"source_image", img}, {"source_audio", aud}}},
        {"infinite_talk_image_lip_sync", with(p, {{"width", "720"}, {"height", "1280"}}),
         {{"source_image", img}, {"source_audio", aud}}},
        {"humo_avatar_video", with(p, {{"width", "720"}, {"height", "1280"}}), {{"source_image", img}, {"source_audio", aud}}},
        {"ltx_audio_driven_video", with(p, {{"width", "720"}, {"height", "1280"}, {"length", "5"}}),
         {{"source_image", img}, {"source_audio", aud}}},
        {"infinite_talk_video_lip_sync", with(pn, size_sd), {{"source_video", vid}, {"reference_image", img}}},
        {"wan_video_edit", with(pn, size_sd), {{"source_video", vid}, {"reference_image", img}}},
        {"one_to_all_animation", with(pn, size_sd), {{"source_video", vid}}},
        {"video_face_swap", with(p, size_sd), {{"source_video", vid}, {"face_image", img}}},
        {"video_sound_fx", p, {{"source_video", vid}}},
        {"qwen_voice_clone_tts", {{"script", "你好"}, {"language", "Chinese"}}, {{"reference_audio", aud}}},
        // A reference uploaded in another mode is still sent, and accepted.
        {"qwen_dialogue_tts", {{"script", "甲：你好"}, {"language", "Auto"}}, {{"reference_audio", aud}}},
        {"voice_clone_tts", {{"script", "你好"}}, {{"reference_audio", aud}}},
        {"ace_music_generation",
         {{"lyrics", "啦啦啦"}, {"tags", ""}, {"duration", "60"}, {"bpm", "150"}, {"language", "en"}}, json::object()},
        {"poster_style_transfer", {{"style", "film"}, {"prompt", ""}}, {{"source_image", img}}},
        {"image_prompt_planner", {{"subject", "雨夜机械猫"}, {"mood", ""}, {"details", ""}}, json::object()},
    };
    for (const auto& [key, params, bindings] : requests) {
        // A refusal is reported with its key and the loop goes on, so one run shows every workflow
        // that does not accept its request.
        auto r = api.post("/api/v1/tasks", {{"workflow_key", key}, {"params", params}, {"asset_bindings", bindings}}, token);
        EXPECT_EQ(r.status, 200) << key << ": " << r.text;
        EXPECT_EQ(r.body.value("workflow_key", ""), key);
    }
    // And every workflow is listed with the members the client reads.
    auto list = api.get("/api/v1/workflows", token);
    ASSERT_EQ(list.status, 200);
    // The 35 requests use 34 different keys, because ltx_custom_audio_video is sent both with and
    // without a length.
    EXPECT_EQ(list.body.size(), 34u);
    for (const auto& w : list.body) {
        for (const char* field : {"workflow_key", "display_name", "entry_title", "task_type", "result_kind"})
            EXPECT_TRUE(w[field].is_string()) << field;
        EXPECT_TRUE(w["asset_slots"].is_object());
        EXPECT_TRUE(w["param_schema"].is_array());
        EXPECT_TRUE(w["credit_cost"].is_number());
        // A missing member counts as visible; only an explicit false fails.
        EXPECT_NE(w.value("client_visible", true), false);
    }
}

TEST(TaskLifecycle, SuccessChargesOnceAndServesTheFile) {
    Harness gw;
    Api& api = gw.api();
    const std::string token = token_of(api.sign_up("sue"));
    auto created = api.post("/api/v1/tasks", t2i("a quiet lake"), token);
    ASSERT_EQ(created.status, 200) << created.text;
    const std::string id = created.body["id"];
    // The clock is not slowed here, so the task runs through to its end by itself.
    ASSERT_TRUE(reaches(api, token, id, "succeeded"));
    const json task = find_task(api, token, id);
    EXPECT_EQ(task["result_asset"]["kind"], "image");
    EXPECT_EQ(task["result_asset"]["mime_type"], "image/png");
    EXPECT_EQ(task["params_json"]["prompt"], "a quiet lake");

    auto file = api.get("/api/v1/tasks/" + id + "/artifact", token);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.header("Content-Type"), "image/png");
    // A PNG file starts with one non-text byte followed by the letters "PNG", hence the offset of
    // 1.
    EXPECT_EQ(file.text.substr(1, 3), "PNG");

    const json entries = ledger(api, token);
    ASSERT_GE(entries.size(), 1u);
    // The charge is still the newest entry after the task has finished, so success added neither a
    // second charge nor a refund: 100 - 4 = 96.
    EXPECT_EQ(entries[0]["reason"], "task_consume");
    EXPECT_EQ(entries[0]["delta"], -4);
    EXPECT_EQ(entries[0]["note"], "workflow:text_to_image");
    EXPECT_EQ(entries[0]["task_id"], id);
    EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 96);
}

TEST(TaskLifecycle, FailurePromptRefunds) {
    Harness gw;
    Api& api = gw.api();
    const std::string token = token_of(api.sign_up("fido"));
    // The "[fail]" marker in the prompt is what makes this task end as failed.
    const std::string id = api.post("/api/v1/tasks", t2i("please [fail] now"), token).body["id"];
    ASSERT_TRUE(reaches(api, token, id, "failed"));
    EXPECT_FALSE(find_task(api, token, id).contains("result_asset"));
    // The task exists but has nothing to deliver, so the answer is a conflict and not 404.
    EXPECT_EQ(api.get("/api/v1/tasks/" + id + "/artifact", token).status, 409);
    const json entries = ledger(api, token);
    ASSERT_GE(entries.size(), 2u);
    // Newest first, the refund of 4 stands above the charge of 4. The charge is kept and balanced
    // by a second entry, not removed, and the user is back at 100.
    EXPECT_EQ(entries[0]["reason"], "task_refund");
    EXPECT_EQ(entries[0]["delta"], 4);
    EXPECT_EQ(entries[0]["note"], "task_refund:" + id);
    EXPECT_EQ(entries[0]["task_id"], id);
    EXPECT_EQ(entries[1]["reason"], "task_consume");
    EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 100);
}

TEST(TaskLifecycle, AdminMovesTasksToEachStatus) {
    // At this speed a task hardly moves by itself, so the status seen below is the one the admin
    // call set.
    Harness gw([](Settings& s) { s.time_scale = 1000; });
    Api& api = gw.api();
    const std::string token = token_of(api.sign_up("mover"));
    struct Case {
        std::string status;
        int balance_after;  // cost 4 from 100
        bool has_result;
    };
    // Cancelled and failed give the 4 credits back. Succeeded keeps them, and so does uploading,
    // because that task is not finished yet.
    const Case cases[] = {{"cancelled", 100, false}, {"failed", 100, false}, {"succeeded", 96, true},
                          {"uploading", 96, false}};
    for (const auto& c : cases) {
        // Starts every round at 100, whatever the round before left behind.
        api.admin_post("/admin/users/mover/balance", {{"credit_balance", 100}});
        const std::string id = api.post("/api/v1/tasks", t2i("moved"), token).body["id"];
        auto moved = api.admin_post("/admin/tasks/" + id + "/status", {{"status", c.status}});
        ASSERT_EQ(moved.status, 200) << moved.text;
        const json task = find_task(api, token, id);
        EXPECT_EQ(task["status"], c.status);
        EXPECT_EQ(task.contains("result_asset"), c.has_result) << c.status;
        EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], c.balance_after) << c.status;
        // Moving a finished task again never refunds twice.
        api.admin_post("/admin/tasks/" + id + "/status", {{"status", "failed"}});
        api.admin_post("/admin/tasks/" + id + "/status", {{"status", "failed"}});
        EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 100) << c.status;
    }
    EXPECT_EQ(api.admin_post("/admin/tasks/nope/status", {{"status", "failed"}}).status, 404);
}

TEST(TaskLimits, QueueFieldsQuotaAndConcurrency) {
    Harness gw([](Settings& s) {
        s.time_scale = 1000;  // the first task stays provisioning
        s.workers = 1;
        s.max_active_tasks = 3;
    });
    Api& api = gw.api();
    // Ten credits pay for two images and leave 2, which sets up the refusal of the third.
    const std::string token = token_of(api.sign_up("quinn", 10));
    const std::string first = api.post("/api/v1/tasks", t2i("1"), token).body["id"];
    // The single worker must have taken the first task before the next is created, or the queue
    // numbers below would count it.
    ASSERT_TRUE(reaches(api, token, first, "provisioning"));
    auto second = api.post("/api/v1/tasks", t2i("2"), token);
    // The task in provisioning has left the queue, so nothing is ahead of the second one and its
    // position, counted from 1, is 1.
    EXPECT_EQ(second.body["queue_ahead_count"], 0);
    EXPECT_EQ(second.body["queue_position"], 1);
    // Balance is now 2: the next image (4 credits) is refused and nothing is charged.
    auto poor = api.post("/api/v1/tasks", t2i("3"), token);
    EXPECT_EQ(poor.status, 402);
    EXPECT_EQ(poor.body["detail"], "quota_exhausted");
    EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 2);

    // With plenty of credits again, the refusal that follows can only come from the limit on
    // active tasks.
    api.admin_post("/admin/users/quinn/balance", {{"credit_balance", 100}});
    auto third = api.post("/api/v1/tasks", t2i("3"), token);
    // Only the second task is ahead: the creation refused for lack of credits did not take a place
    // in the queue.
    EXPECT_EQ(third.body["queue_ahead_count"], 1);
    auto busy = api.post("/api/v1/tasks", t2i("4"), token);
    // The provisioning task and the two queued ones make three active, which is the limit, so the
    // fourth is refused.
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(busy.body["detail"], "concurrency_limit");
    EXPECT_EQ(api.get("/api/v1/me", token).body["active_tasks"], 3);

    auto list = api.get("/api/v1/tasks", token).body;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], third.body["id"]);  // newest first
    EXPECT_EQ(list[2]["id"], first);
    // Queue fields belong to waiting tasks; the first one is already with the worker.
    EXPECT_FALSE(list[2].contains("queue_ahead_count"));
}

TEST(TaskValidation, RefusedCreationsChargeNothing) {
    Harness gw([](Settings& s) { s.time_scale = 1000; });
    Api& api = gw.api();
    const std::string token = token_of(api.sign_up("val"));
    const std::string other = token_of(api.sign_up("other"));
    const std::string mine = upload(api, token, "image");
    const std::string audio = upload(api, token, "audio");
    // A real image of the right kind, owned by someone else, so ownership is the only thing wrong
    // with it.
    const std::string theirs = upload(api, other, "image");
    struct Case {
        const char* name;
        json body;
        int status;
    };
    // Another user's asset answers 404 just like an unknown id, so the answer does not reveal that
    // it exists. An asset of one's own of the wrong kind is a 400.
    const std::vector<Case> cases = {
        {"unknown workflow", {{"workflow_key", "nope"}, {"params", json::object()}}, 400},
        {"missing key", {{"params", json::object()}}, 400},
        {"missing prompt", {{"workflow_key", "text_to_image"}, {"params", {{"width", "64"}, {"height", "64"}}}}, 400},
        {"bad width", {{"workflow_key", "text_to_image"}, {"params", {{"prompt", "x"}, {"width", "-3"}, {"height", "64"}}}}, 400},
        {"missing slot", {{"workflow_key", "controlnet_image_generation"}, {"params", {{"prompt", "x"}}}}, 400},
        {"unknown asset",
         {{"workflow_key", "controlnet_image_generation"}, {"params", {{"prompt", "x"}}}, {"asset_bindings", {{"reference_image", "zzz"}}}},
         404},
        {"another user's asset",
         {{"workflow_key", "controlnet_image_generation"}, {"params", {{"prompt", "x"}}}, {"asset_bindings", {{"reference_image", theirs}}}},
         404},
        {"wrong kind",
         {{"workflow_key", "controlnet_image_generation"}, {"params", {{"prompt", "x"}}}, {"asset_bindings", {{"reference_image", audio}}}},
         400},
        {"binding not text",
         {{"workflow_key", "controlnet_image_generation"}, {"params", {{"prompt", "x"}}}, {"asset_bindings", {{"reference_image", {1}}}}},
         400},
    };
    for (const auto& c : cases) {
        auto r = api.post("/api/v1/tasks", c.body, token);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.text;
        // Every refusal has to carry a text the client can show.
        EXPECT_TRUE(r.body["detail"].is_string()) << c.name;
    }
    // The same request with the user's own image succeeds, so the refusals above were caused by
    // the asset and not by the rest of the body.
    auto ok = api.post("/api/v1/tasks",
                       {{"workflow_key", "controlnet_image_generation"}, {"params", {{"prompt", "x"}}},
                        {"asset_bindings", {{"reference_image", mine}}}},
                       token);
    EXPECT_EQ(ok.status, 200) << ok.text;
    // This workflow costs 5, so 100 - 5 = 95 leaves no room for a charge from any of the nine
    // refused requests.
    EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 95);
}

TEST(TaskDeletion, ModesForTheClientsFallbackChain) {
    Harness gw([](Settings& s) { s.time_scale = 1000; s.max_active_tasks = 20; });
    Api& api = gw.api();
    const std::string token = token_of(api.sign_up("del", 1000));
    // Reading the id as a string throws if the creation was refused, so no step runs against an
    // empty id.
    auto make = [&] { return api.post("/api/v1/tasks", t2i("x"), token).body["id"].get<std::string>(); };
    // One request of the client's chain: the suffix is appended to the task's path, and the status
    // is what that request must answer.
    struct Step {
        std::string method, suffix;
        int status;
    };
    struct Case {
        const char* name;
        json mode;
        std::vector<Step> steps;
    };
    // In fallback mode DELETE answers 405. The "missing" value then says how many of the POST
    // routes are absent as well: none of them, only /delete, or both.
    const std::vector<Case> cases = {
        {"normal", {{"mode", "normal"}}, {{"DELETE", "", 200}}},
        {"delete fallback", {{"mode", "fallback"}, {"missing", "none"}}, {{"DELETE", "", 405}, {"POST", "/delete", 200}}},
        {"remove fallback", {{"mode", "fallback"}, {"missing", "delete"}},
         {{"DELETE", "", 405}, {"POST", "/delete", 404}, {"POST", "/remove", 200}}},
        {"nothing works", {{"mode", "fallback"}, {"missing", "both"}},
         {{"DELETE", "", 405}, {"POST", "/delete", 404}, {"POST", "/remove", 404}}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(api.admin_post("/admin/task-deletion", c.mode).status, 200) << c.name;
        const std::string id = make();
        for (const auto& step : c.steps) {
            const std::string path = "/api/v1/tasks/" + id + step.suffix;
            auto r = step.method == "DELETE" ? api.del(path, token) : api.post_text(path, "", token);
            EXPECT_EQ(r.status, step.status) << c.name << " " << step.method << step.suffix;
        }
        // The last step decides whether the task is gone. When every route refuses, the task must
        // still be readable, so a refused delete may not have removed it.
        const bool deleted = c.steps.back().status == 200;
        EXPECT_EQ(api.get("/api/v1/tasks/" + id, token).status, deleted ? 404 : 200) << c.name;
    }
    // Back in normal mode an unknown id gives 404; in fallback mode the DELETE would be turned
    // down with 405 first.
    api.admin_post("/admin/task-deletion", {{"mode", "normal"}});
    EXPECT_EQ(api.del("/api/v1/tasks/unknown", token).status, 404);
}

// Deleting a task that never delivered a result is a cancellation: its
// charge comes back, once, whatever state it had reached.
TEST(TaskDeletion, UnfinishedTasksAreRefundedOnce) {
    Harness gw([](Settings& s) {
        s.time_scale = 1000;  // the first task stays provisioning, the others queued
        s.workers = 1;
        s.max_active_tasks = 20;
    });
    Api& api = gw.api();
    const std::string token = token_of(api.sign_up("refund", 100));
    auto make = [&] { return api.post("/api/v1/tasks", t2i("x"), token).body["id"].get<std::string>(); };
    // Counts the refunds of one task and checks the amount and note of each. Entries that belong
    // to no task fall back to an empty id and are skipped.
    auto refunds_of = [&](const std::string& id) {
        int n = 0;
        for (const auto& e : ledger(api, token))
            if (e["reason"] == "task_refund" && e.value("task_id", "") == id) {
                ++n;
                EXPECT_EQ(e["delta"], 4);
                EXPECT_EQ(e["note"], "task_refund:" + id);
            }
        return n;
    };
    const std::string provisioning = make();
    // Waiting here makes sure the only worker holds this task, so that the ones created next stay
    // queued.
    ASSERT_TRUE(reaches(api, token, provisioning, "provisioning"));
    const std::string queued = make();
    const std::string succeeded = make();
    const std::string failed = make();
    // With the worker busy, these two reach their final status through the admin call: one
    // delivered, one already refunded.
    ASSERT_EQ(api.admin_post("/admin/tasks/" + succeeded + "/status", {{"status", "succeeded"}}).status, 200);
    ASSERT_EQ(api.admin_post("/admin/tasks/" + failed + "/status", {{"status", "failed"}}).status, 200);
    ASSERT_EQ(find_task(api, token, queued)["status"], "queued");
    // Four charges of 4 make 16, and the failed task has had its 4 back: 100 - 12 = 88.
    ASSERT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 100 - 3 * 4);

    struct Case {
        // Refers to the id strings above, which outlive the table.
        const std::string& id;
        int refunds;
    };
    // The queued and provisioning tasks get their refund from the deletion. The failed one got its
    // refund when it failed, so deleting it must leave the count at 1.
    const Case cases[] = {{queued, 1}, {provisioning, 1}, {succeeded, 0}, {failed, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(api.del("/api/v1/tasks/" + c.id, token).status, 200);
        EXPECT_EQ(refunds_of(c.id), c.refunds) << c.id;
    }
    // Only the succeeded task stays paid for.
    EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 96);
    EXPECT_TRUE(api.get("/api/v1/tasks", token).body.empty());
}

TEST(Isolation, UsersOnlySeeTheirOwnRecords) {
    Harness gw;
    Api& api = gw.api();
    const std::string alice = token_of(api.sign_up("alice"));
    const std::string bob = token_of(api.sign_up("bob"));
    const std::string task = api.post("/api/v1/tasks", t2i("alice's"), alice).body["id"];
    // The result has to exist first, so that the 404 for the artifact comes from ownership and not
    // from a task that is still running.
    ASSERT_TRUE(reaches(api, alice, task, "succeeded"));
    const std::string order = api.post("/api/v1/payments/orders", {{"package_id", 1}, {"payment_channel", "alipay"}}, alice)
                                  .body["id"];
    // A foreign record is reported as not found rather than forbidden, so its existence is not
    // revealed.
    for (const auto& path : {"/api/v1/tasks/" + task, "/api/v1/tasks/" + task + "/artifact",
                             "/api/v1/payments/orders/" + order})
        EXPECT_EQ(api.get(path, bob).status, 404) << path;
    EXPECT_EQ(api.del("/api/v1/tasks/" + task, bob).status, 404);
    // The POST routes check the owner too, not only DELETE. The last line of the test confirms
    // that neither attempt removed the task.
    EXPECT_EQ(api.post_text("/api/v1/tasks/" + task + "/remove", "", bob).status, 404);
    EXPECT_TRUE(api.get("/api/v1/tasks", bob).body.empty());
    EXPECT_TRUE(api.get("/api/v1/payments/orders", bob).body.empty());
    // Bob's ledger need not be empty; it just must not contain Alice's charge.
    for (const auto& entry : ledger(api, bob)) EXPECT_NE(entry.value("reason", ""), "task_consume");
    EXPECT_EQ(api.get("/api/v1/tasks/" + task, alice).status, 200);  // still there
}

TEST(Assets, UploadsAreStoredByIdAndBadInputIsRefused) {
    Harness gw([](Settings& s) { s.max_upload_bytes = 1024; });
    Api& api = gw.api();
    const std::string token = token_of(api.sign_up("up"));
    const std::string id = upload(api, token, "image", "photo_1.png", "PNGDATA");
    // The file is stored under the generated id, so the client's file name plays no part in the
    // path on disk.
    EXPECT_TRUE(std::filesystem::exists(gw.dir() / "assets" / id));

    struct Case {
        const char* name;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    // The path cases cover a parent step, an absolute path, a backslash and a bare "..". The sizes
    // 1025 and 1026 sit just over the 1024-byte limit, while 300000 is far beyond it; all three
    // must give the same 413.
    const std::vector<Case> cases = {
        {"parent path", {{"X-File-Name", "../escape.png"}, {"X-Asset-Kind", "image"}}, "x", 400},
        {"absolute path", {{"X-File-Name", "/etc/passwd"}, {"X-Asset-Kind", "image"}}, "x", 400},
        {"backslash", {{"X-File-Name", "..\\a.png"}, {"X-Asset-Kind", "image"}}, "x", 400},
        {"dot dot", {{"X-File-Name", ".."}, {"X-Asset-Kind", "image"}}, "x", 400},
        {"no name", {{"X-Asset-Kind", "image"}}, "x", 400},
        {"bad kind", {{"X-File-Name", "a.png"}, {"X-Asset-Kind", "document"}}, "x", 400},
        {"empty", {{"X-File-Name", "a.png"}, {"X-Asset-Kind", "image"}}, "", 400},
        {"one byte too large", {{"X-File-Name", "a.png"}, {"X-Asset-Kind", "image"}}, std::string(1025, 'x'), 413},
        {"two bytes too large", {{"X-File-Name", "a.png"}, {"X-Asset-Kind", "image"}}, std::string(1026, 'x'), 413},
        {"far too large", {{"X-File-Name", "a.png"}, {"X-Asset-Kind", "image"}}, std::string(300000, 'x'), 413},
    };
    for (const auto& c : cases) {
        Api fresh(gw.port());  // refusals close the connection
        auto r = fresh.post_text("/api/v1/assets", c.body, token, "image/png", c.headers);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.text;
        EXPECT_TRUE(r.body["detail"].is_string()) << c.name;
        if (c.status == 413) {
            // The message names the configured limit, so it has to follow the setting of this
            // test.
            EXPECT_EQ(r.body["detail"], "文件过大，单个素材不能超过 1024 字节。") << c.name;
        }
    }
    EXPECT_EQ(Api(gw.port()).post_text("/api/v1/assets", "x", "", "image/png",
                                       {{"X-File-Name", "a.png"}, {"X-Asset-Kind", "image"}})
                  .status,
              401);
    // Only the one good upload reached the folder, and nothing outside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(gw.dir() / "assets"), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(gw.dir().parent_path() / "escape.png"));
}

TEST(Assets, NulInFileNameIsRefused) {
    Harness gw;
    const std::string token = token_of(gw.api().sign_up("nul"));
    // Header values arrive percent-decoded, so this is how a NUL reaches the
    // handler; the other escapes must not smuggle a path in either.
    for (const char* name : {"a%00b.png", "%2e%2e%2fescape.png", "%2Fetc%2Fpasswd"}) {
        Api fresh(gw.port());
        auto r = fresh.post_text("/api/v1/assets", "x", token, "image/png", {{"X-File-Name", name}, {"X-Asset-Kind", "image"}});
        EXPECT_EQ(r.status, 400) << name << ": " << r.text;
    }
    // No upload in this test was accepted, so even the count of one from the test above would be
    // too many.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(gw.dir() / "assets"), {}), 0);
}

TEST(Restart, TasksInFlightFinishAfterARestart) {
    // Slow enough that both tasks are still unfinished when the gateway is restarted.
    Harness gw([](Settings& s) { s.time_scale = 1000; });
    const std::string token = token_of(gw.api().sign_up("phoenix"));
    const std::string running = gw.api().post("/api/v1/tasks", t2i("survivor"), token).body["id"];
    // This task must be past the queue at the restart, since a task caught in the middle of its
    // work has to be picked up again too.
    ASSERT_TRUE(reaches(gw.api(), token, running, "provisioning"));
    const std::string queued = gw.api().post("/api/v1/tasks", t2i("waiting"), token).body["id"];

    // The restart also changes the speed, so the restored tasks can finish within the polling
    // time.
    gw.restart([](Settings& s) { s.time_scale = 0.01; });
    // Taken only now, after the restart; the lines above ask gw.api() afresh each time instead of
    // keeping a reference across it.
    Api& api = gw.api();
    EXPECT_TRUE(reaches(api, token, running, "succeeded"));  // the session survived too
    EXPECT_TRUE(reaches(api, token, queued, "succeeded"));
    int charges = 0;
    // Each comparison adds 1 for a charge and 0 for any other entry.
    for (const auto& e : ledger(api, token)) charges += e["reason"] == "task_consume";
    EXPECT_EQ(charges, 2);  // restarting does not charge again
    // Two tasks at 4 credits each: 100 - 8 = 92, so the restart neither charged again nor
    // refunded.
    EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 92);
}

}  // namespace
}  // namespace devgw::test
