#pragma once
// Test-hooks builds only: dialogs answered from a script, so end-to-end tests
// can drive the commands that show dialogs without anyone at the screen.
//
// VANTOREL_TEST_DIALOGS names a JSON file, read again at every dialog:
//   {"answers": {"open": [...], "save": [...], "folder": [...]},
//    "record": "/path/of/log.jsonl"}
// Each answer is {"path": "..."} or {"cancel": true}; the n-th dialog of a kind
// takes the n-th answer of that kind, and cancels when there is none. Every
// request is appended to the record file as one JSON line with its kind,
// title, filters, start folder and initial name.

#include <memory>

#include "platform/dialogs.hpp"

namespace vantorel::platform::linux_backend {

// nullptr when VANTOREL_TEST_DIALOGS is not set.
std::unique_ptr<FileDialogs> make_scripted_dialogs_from_environment();

}  // namespace vantorel::platform::linux_backend
