/*
 * Holds the fixed list of workflows and serves it to signed-in clients. build_catalogue fills the
 * list once from small helpers that make common parameters and slots; workflow_catalogue keeps it,
 * and find_workflow returns pointers into it. The route turns each entry into JSON through
 * workflow_summary, while validate_params checks a task's input against the same definitions, so
 * what clients are shown and what is accepted come from one place. The integer ranges are the
 * exception: they are enforced but not sent.
 */
#include "workflows.hpp"

#include "auth.hpp"

namespace devgw {

namespace {

// slot_json sends one of these lists to the client, chosen by the slot's kind. Nothing in this
// file checks an uploaded file against them.
const std::vector<std::string> kImageAccept = {".png", ".jpg", ".jpeg", ".webp"};
const std::vector<std::string> kVideoAccept = {".mp4", ".mov", ".webm", ".mkv"};
const std::vector<std::string> kAudioAccept = {".wav", ".mp3", ".flac", ".m4a", ".aac", ".ogg"};

// The helpers below fill ParamDef by position, so their values must follow the order of its
// fields: key, label, control, required, placeholder, default, options, step, then integer, min
// and max. Reordering the struct would silently shift values between fields of the same type.
ParamDef prompt(std::string label = "提示词") {
    return {"prompt", std::move(label), "textarea", true, "描述想要的画面或效果。", "", {}, 2};
}
ParamDef negative() {
    return {"negative_prompt", "反向提示词", "textarea", false, "描述需要避免的内容。", "", {}, 2};
}
// Required although it has a default: the default is only advice to the client, and
// validate_params refuses a missing width instead of filling it in. The last three values switch
// on the whole-number check for 64 to 4096, both ends included.
ParamDef width(std::string def) {
    return {"width", "宽度", "input", true, "像素", std::move(def), {}, 2, true, 64, 4096};
}
ParamDef height(std::string def) {
    return {"height", "高度", "input", true, "像素", std::move(def), {}, 2, true, 64, 4096};
}
// Optional, so an empty default is fine: validate_params skips the range check for empty text. A
// value that is sent must lie in 1 to 1000.
ParamDef length(std::string def) {
    return {"length", "帧数 / 时长", "input", false, "", std::move(def), {}, 2, true, 1, 1000};
}
ParamDef script() { return {"script", "台词内容", "textarea", true, "输入要朗读的台词。", "", {}, 2}; }
// Options are pairs of label and value. The client shows the label, but validation accepts only
// the value, such as "Chinese".
ParamDef speech_language() {
    return {"language", "台词语言", "select", true, "", "Auto", {{"自动判断", "Auto"}, {"中文", "Chinese"}, {"英文", "English"}}, 2};
}

// Slots are required unless the caller says otherwise; the video and audio helpers below offer no
// such choice.
SlotDef image_slot(std::string key, std::string label, bool required = true) {
    return {std::move(key), "image", required, std::move(label), "上传一张清晰的图片。"};
}
SlotDef video_slot(std::string key, std::string label) {
    return {std::move(key), "video", true, std::move(label), "上传一段视频素材。"};
}
SlotDef audio_slot(std::string key, std::string label) {
    return {std::move(key), "audio", true, std::move(label), "上传一段音频素材。"};
}

// Builds the entries in the order they are listed here, which is also the order the route sends
// them in. Keys should stay unique, since find_workflow stops at the first match.
std::vector<WorkflowDef> build_catalogue() {
    std::vector<WorkflowDef> list;
    int order = 100;
    auto add = [&](WorkflowDef def) {
        // A sort_order of 0 means "take the next number", starting at 100. An entry with its own
        // number keeps it and uses none up, so inserting an entry in the middle raises the numbers
        // of those after it.
        if (def.sort_order == 0) def.sort_order = order++;
        list.push_back(std::move(def));
    };
    // The text-to-image entries differ only in key, name, cost and simulated run time; they take
    // no slots and share a timeout of 300 seconds and a 1024 by 1024 default.
    auto text_to_image = [&](std::string key, std::string name, int cost, double seconds) {
        add({std::move(key), std::move(name), "输入描述，快速出图", "根据文字描述生成一张图片。", 0,
             "image_generation", "image", 300, cost, {},
             {prompt(), width("1024"), height("1024")}, seconds});
    };
    text_to_image("text_to_image", "文生图片", 4, 8);
    text_to_image("flux2_klein_text_to_image", "快速出图", 2, 4);
    text_to_image("qwen_2512_text_to_image", "高细节生成", 6, 12);
    text_to_image("qwen_text_to_image", "中文文生图", 4, 8);
    text_to_image("z_turbo_text_to_image", "极速出图", 2, 3);
    text_to_image("z_image_text_to_image", "标准出图", 3, 6);
    add({"controlnet_image_generation", "结构控图", "保留构图，生成新画面", "依据参考图的结构生成新图片。", 0,
         "image_generation", "image", 600, 5, {image_slot("reference_image", "主参考图")}, {prompt("生成描述")}, 10});
    add({"image_edit", "参考图编辑", "结合参考图调整原图", "结合参考图对原图做定向调整。", 0, "image_editing",
         "image", 900, 4, {image_slot("source_image", "主图"), image_slot("reference_image", "参考图")},
         {prompt("编辑说明")}, 8});
    add({"firered_image_edit", "局部编辑", "保留主体，修改细节", "精确修改图片的局部细节。", 0, "image_editing",
         "image", 900, 5, {image_slot("source_image", "主图"), image_slot("reference_image", "参考图")},
         {prompt("编辑说明")}, 10});
    add({"qwen_semantic_image_edit", "中文局部编辑", "文字描述局部修改", "通过中文描述完成局部修改。", 0,
         "image_editing", "image", 900, 6, {image_slot("source_image", "主图"), image_slot("reference_image", "参考图")},
         {prompt("编辑说明")}, 10});
    add({"flux2_multi_reference_image_edit", "多图融合", "综合参考，统一风格", "融合多张参考图生成统一风格的画面。",
         0, "image_editing", "image", 900, 6, {image_slot("primary_reference_image", "主参考图")},
         {prompt("生成描述"), width("1024"), height("1024")}, 12});
    // Size and length come in as text because they are only defaults for the form. The length
    // default varies by workflow, "81" for two of them and "5" for the third, within the same 1 to
    // 1000 range.
    auto image_video = [&](std::string key, std::string name, int cost, std::string w, std::string h,
                           std::string len) {
        add({std::move(key), std::move(name), "上传图片，生成动态片段", "将单张图片延展为视频片段。", 0,
             "video_generation", "video", 2400, cost, {image_slot("source_image", "起始图片")},
             {prompt("视频描述"), width(w), height(h), length(len)}, 30});
    };
    image_video("image_to_video", "图生视频", 20, "480", "832", "81");
    image_video("wan_image_to_video_14b", "图生视频 14B", 30, "480", "832", "81");
    image_video("ltx_image_to_video", "电影感图生视频", 25, "720", "1280", "5");
    // Both pictures are required slots, told apart by key: start_image and end_image.
    auto first_last = [&](std::string key, std::string name, int cost, std::string w, std::string h,
                          std::string len) {
        add({std::move(key), std::move(name), "两张画面，补全运动过程", "根据首尾画面补全中间的运动。", 0,
             "video_generation", "video", 3000, cost,
             {image_slot("start_image", "首帧图片"), image_slot("end_image", "尾帧图片")},
             {prompt("过渡描述"), width(w), height(h), length(len)}, 30});
    };
    first_last("wan_first_last_frame_video", "首尾帧生成", 30, "480", "832", "81");
    first_last("ltx_first_last_frame_video", "镜头增强首尾帧", 35, "720", "1280", "5");
    add({"ltx_custom_audio_video", "音频视频", "图片配音频，生成带声视频", "结合图片与音频生成视频。", 0,
         "video_generation", "video", 3600, 35, {image_slot("source_image", "主图"), audio_slot("source_audio", "音频")},
         {prompt("视频描述"), negative(), length("")}, 30});
    add({"motion_drive", "动作参考", "人物图片配动作视频", "让静态人物按参考动作演绎。", 0, "motion_transfer", "video",
         3600, 40, {image_slot("source_image", "人物图片"), video_slot("source_video", "动作视频")},
         {prompt("动作描述"), width("480"), height("832")}, 35});
    add({"steady_dancer_motion_drive", "稳定动作参考", "稳定优先的动作演绎", "更稳定的人物动作演绎。", 0,
         "motion_transfer", "video", 3600, 45,
         {image_slot("source_image", "人物图片"), video_slot("source_video", "动作视频")},
         {prompt("动作描述"), negative()}, 35});
    add({"scail_pose_control", "姿态贴合", "强调姿态准确度", "更贴合参考姿态的动作演绎。", 0, "motion_transfer",
         "video", 3600, 50, {image_slot("source_image", "人物图片"), video_slot("source_video", "动作视频")},
         {prompt("动作描述"), negative(), width("480"), height("832")}, 35});
    auto performance = [&](std::string key, std::string name, int cost, bool with_length) {
        // Kept in a variable so that the optional length parameter can be appended before the
        // entry is moved into the list.
        WorkflowDef def{std::move(key), std::move(name), "单张人物图配音频", "让人物图跟随音频表演。", 0,
                        "digital_human", "video", 3600, cost,
                        {image_slot("source_image", "人物形象"), audio_slot("source_audio", "声音素材")},
                        {prompt("表演说明"), width("720"), height("1280")}, 35};
        // The empty default leaves the field blank in the client's form; a blank value passes
        // validation because length is optional.
        if (with_length) def.params.push_back(length(""));
        add(std::move(def));
    };
    performance("ltx_audio_driven_video", "镜头口播", 40, true);
    performance("infinite_talk_image_lip_sync", "对口型短片", 45, false);
    performance("humo_avatar_video", "唱演片段", 50, false);
    add({"infinite_talk_video_lip_sync", "原片口型优化", "优化说话镜头", "保留原视频声音和动作，优化嘴型。", 0,
         "digital_human", "video", 3600, 55,
         {video_slot("source_video", "原始口播视频"), image_slot("reference_image", "形象参考图")},
         {prompt("镜头说明"), negative(), width("480"), height("832")}, 40});
    add({"wan_video_edit", "画面重绘", "围绕原视频定向改造", "按参考图重绘视频画面。", 0, "video_editing", "video",
         3600, 50, {video_slot("source_video", "源视频"), image_slot("reference_image", "参考图片")},
         {prompt("改造描述"), negative(), width("480"), height("832")}, 40});
    add({"one_to_all_animation", "动画转绘", "实拍转动画风格", "把视频转为动画或插画风格。", 0, "video_editing",
         "video", 3600, 45, {video_slot("source_video", "源视频")},
         {prompt("改造描述"), negative(), width("480"), height("832")}, 40});
    add({"video_face_swap", "人物替换", "替换视频中的人物", "把参考人物替换到视频中。", 0, "video_editing", "video",
         3600, 60, {video_slot("source_video", "源视频"), image_slot("face_image", "人脸图片")},
         {prompt("改造描述"), width("480"), height("832")}, 40});
    add({"video_sound_fx", "自动配音效", "为视频补充音效", "为视频补充环境声与动作声。", 0, "video_editing", "video",
         2400, 20, {video_slot("source_video", "源视频")}, {prompt("音效描述")}, 20});
    // The speech entries take their text under the key "script", not "prompt", so code that reads
    // a task's parameters cannot count on a prompt being there.
    add({"voice_clone_tts", "快速复刻配音", "参考声音快速配音", "参考一段声音生成配音。", 0, "tts_generation", "audio",
         2400, 8, {audio_slot("reference_audio", "声音参考")}, {script()}, 12});
    add({"qwen_voice_clone_tts", "参考音色演绎", "上传参考声音演绎台词", "按参考音色演绎台词。", 0, "tts_generation",
         "audio", 2400, 10, {audio_slot("reference_audio", "声音参考")}, {script(), speech_language()}, 12});
    add({"qwen_dialogue_tts", "多人对白", "输入对白脚本", "把对白脚本生成多角色对话。", 0, "tts_generation", "audio",
         2400, 10, {}, {script(), speech_language()}, 12});
    // The parameters are written out because no helper fits them. This "language" takes "zh" or
    // "en", unlike the one from speech_language, so a value valid for one workflow can be refused
    // by another.
    add({"ace_music_generation", "歌曲小样", "歌词加风格描述", "把歌词发展成可试听的歌曲小样。", 0,
         "audio_generation", "audio", 3000, 15, {},
         {{"lyrics", "歌词内容", "textarea", true, "按段落写入歌词。", "", {}, 2},
          {"tags", "风格描述", "input", false, "例如：流行,钢琴", "happy,piano,pop", {}, 2},
          {"duration", "时长（秒）", "input", true, "", "120", {}, 2, true, 5, 600},
          {"bpm", "速度（BPM）", "input", true, "", "120", {}, 2, true, 30, 300},
          {"language", "演唱语言", "select", true, "", "zh", {{"中文", "zh"}, {"英文", "en"}}, 2}},
         15});

    // Workflows that exist only at this gateway: they reach the client's
    // generic form, one with an image slot and a select, one text-only.
    add({"poster_style_transfer", "海报风格转换", "上传图片，一键换成海报风格",
         "把一张图片转换成指定风格的海报画面。", 5, "image_editing", "image", 600, 4,
         {image_slot("source_image", "原始图片")},
         {{"style", "海报风格", "select", true, "", "neon",
           {{"赛博霓虹", "neon"}, {"清新水彩", "watercolor"}, {"复古胶片", "film"}}, 1},
          {"prompt", "补充说明", "textarea", false, "例如：保留人物，背景换成城市夜景。", "", {}, 2}},
         8});
    // Gives a JSON result instead of media and has neither slots nor a prompt parameter; only
    // subject is required. Its sort_order of 6 puts it ahead of the entries numbered from 100 for
    // a client that sorts by that field, though it is last in the list.
    add({"image_prompt_planner", "画面提示词规划", "输入主题，生成结构化提示词方案",
         "把一个创作主题整理成结构化的画面提示词方案（文本结果）。", 6, "image_generation", "json", 120, 1, {},
         {{"subject", "创作主题", "input", true, "例如：雨夜街头的机械猫", "", {}, 2},
          {"mood", "氛围", "input", false, "例如：温暖、孤独", "", {}, 2},
          {"details", "补充细节", "textarea", false, "例如：镜头、光线、色彩偏好。", "", {}, 2}},
         3});
    return list;
}

ojson slot_json(const SlotDef& slot) {
    // A kind other than image or video falls through to the audio list, so a new kind needs a
    // branch here.
    const auto& accept = slot.kind == "image" ? kImageAccept : slot.kind == "video" ? kVideoAccept : kAudioAccept;
    return ojson{{"kind", slot.kind},
                 {"required", slot.required},
                 {"label", slot.label},
                 {"help_text", slot.help_text},
                 {"accept", accept}};
}

// The integer flag and its range are left out of the JSON; a client learns the limits from the
// message validate_params returns.
ojson param_json(const ParamDef& p) {
    ojson field{{"key", p.key},
                {"label", p.label},
                {"control", p.control},
                {"required", p.required},
                {"placeholder", p.placeholder},
                {"default", p.default_value}};
    // Only selects have options, so the key is absent for other controls, not an empty array.
    if (!p.options.empty()) {
        ojson options = ojson::array();
        for (const auto& [label, value] : p.options) options.push_back(ojson{{"label", label}, {"value", value}});
        field["options"] = std::move(options);
    }
    // Only a step of 1 is written; a field without "step" has the usual 2.
    if (p.step == 1) field["step"] = 1;
    return field;
}

}  // namespace

const std::vector<WorkflowDef>& workflow_catalogue() {
    // Built on the first call, with initialisation that C++ makes thread-safe, and constant
    // afterwards. That is why references and pointers into it stay valid for the rest of the run.
    static const std::vector<WorkflowDef> catalogue = build_catalogue();
    return catalogue;
}

// The match is exact and case-sensitive. An unknown key gives null, which the caller must test
// before using the result.
const WorkflowDef* find_workflow(const std::string& key) {
    for (const auto& def : workflow_catalogue())
        if (def.key == key) return &def;
    return nullptr;
}

ojson workflow_summary(const WorkflowDef& def) {
    ojson slots = ojson::object();
    // Slots become an object keyed by slot key, so two slots of one workflow must not share a key;
    // parameters stay an array to keep their form order.
    for (const auto& slot : def.slots) slots[slot.key] = slot_json(slot);
    ojson schema = ojson::array();
    ojson required = ojson::array();
    for (const auto& p : def.params) {
        schema.push_back(param_json(p));
        // Required keys are collected a second time here, so a client can check them without
        // walking the schema.
        if (p.required) required.push_back(p.key);
    }
    return ojson{{"workflow_key", def.key},
                 {"display_name", def.display_name},
                 {"entry_title", def.display_name},
                 {"entry_subtitle", def.entry_subtitle},
                 {"description", def.description},
                 {"sort_order", def.sort_order},
                 {"task_type", def.task_type},
                 {"result_kind", def.result_kind},
                 {"timeout_sec", def.timeout_sec},
                 {"asset_slots", std::move(slots)},
                 {"param_schema", std::move(schema)},
                 {"required_params", std::move(required)},
                 {"credit_cost", def.credit_cost},
                 {"client_visible", true}};
}

// Works in two passes: the first turns the values sent into text, the second checks those texts
// against the definition. Keys the workflow does not declare are converted and kept, not refused.
// Defaults are not filled in, and the first problem found ends the check with its message.
Outcome<json> validate_params(const WorkflowDef& def, const json& params) {
    json out = json::object();
    for (const auto& [key, value] : params.items()) {
        if (value.is_string()) {
            out[key] = value.get<std::string>();
        } else if (value.is_number() || value.is_boolean()) {
            // Numbers are texts in this API; accept a bare number as its text.
            out[key] = value.is_number_integer() ? std::to_string(value.get<long long>()) : value.dump();
        } else if (value.is_null()) {
            // Null becomes empty text, so it counts as missing in the second pass: refused for a
            // required parameter, accepted for an optional one.
            out[key] = "";
        } else {
            // Arrays and objects have no plain text form here and are refused, even under an
            // undeclared key.
            return bad_request("参数 " + key + " 必须是文本。");
        }
    }
    for (const auto& p : def.params) {
        const auto it = out.find(p.key);
        // The trimmed copy serves only the checks. A width of " 512 " passes, and is returned with
        // its spaces.
        const std::string text = it == out.end() ? std::string() : trim(it->get<std::string>());
        if (text.empty()) {
            if (p.required) return bad_request("缺少参数 " + p.key + "（" + p.label + "）。");
            // An optional parameter left blank skips the range and option checks, which empty text
            // would fail.
            continue;
        }
        if (p.integer) {
            // stol stops at the first character that is not part of a number, so the count it used
            // shows trailing text: "512px" gives 512 with 3 of 5 characters used, and is refused.
            std::size_t used = 0;
            long value = 0;
            try {
                value = std::stol(text, &used);
            } catch (const std::exception&) {
                // Text without a number, or one too large for long, throws. Since the text is not
                // empty here, a count of 0 cannot equal its size, and the test below refuses it.
                used = 0;
            }
            if (used != text.size() || value < p.min || value > p.max)
                return bad_request("参数 " + p.key + " 必须是 " + std::to_string(p.min) + " 到 " +
                                   std::to_string(p.max) + " 之间的整数。");
        }
        if (!p.options.empty()) {
            bool known = false;
            // Compared with the option's value, not its label: for the poster style "neon" passes
            // and its displayed name does not.
            for (const auto& option : p.options) known = known || option.second == text;
            if (!known) return bad_request("参数 " + p.key + " 的取值 " + text + " 不在可选范围内。");
        }
    }
    return out;
}

void register_workflow_routes(httplib::Server& server, Context& ctx) {
    // The handler keeps a reference to ctx, so ctx must outlive the server.
    server.Get("/api/v1/workflows", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        // Without a valid user the list is not sent; the authentication error is passed on as it
        // is.
        if (!user) return send_error(res, user.error());
        ojson list = ojson::array();
        for (const auto& def : workflow_catalogue()) list.push_back(workflow_summary(def));
        send_json(res, 200, list);
    });
}

}  // namespace devgw
