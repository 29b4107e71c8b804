#pragma once
// The gateway's workflow list: what each workflow accepts, costs and makes.

#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

#include "context.hpp"
#include "http.hpp"

namespace devgw {

struct ParamDef {
    std::string key;
    std::string label;
    std::string control = "input";  // input, textarea or select
    bool required = false;
    std::string placeholder;
    std::string default_value;
    std::vector<std::pair<std::string, std::string>> options;  // label, value
    int step = 2;
    // Whole-number parameters carry their accepted range.
    bool integer = false;
    long min = 0;
    long max = 0;
};

struct SlotDef {
    std::string key;
    std::string kind;  // image, video or audio
    bool required = true;
    std::string label;
    std::string help_text;
};

struct WorkflowDef {
    std::string key;
    std::string display_name;
    std::string entry_subtitle;
    std::string description;
    int sort_order = 0;
    std::string task_type;
    std::string result_kind;  // image, video, audio or json
    int timeout_sec = 600;
    int credit_cost = 1;
    std::vector<SlotDef> slots;
    std::vector<ParamDef> params;
    double run_seconds = 8;  // simulated render time before time scaling
};

const std::vector<WorkflowDef>& workflow_catalogue();
const WorkflowDef* find_workflow(const std::string& key);
ojson workflow_summary(const WorkflowDef& def);

// Checks a task's parameters against the workflow; the normalised values
// are all texts, as the client sends them.
Outcome<json> validate_params(const WorkflowDef& def, const json& params);

void register_workflow_routes(httplib::Server& server, Context& ctx);

}  // namespace devgw
