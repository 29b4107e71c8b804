#pragma once
// Start-up in a fixed order: configuration, command table, set-up hook,
// command handler, application, the shell's facilities, event loop. Any
// failure before the loop is fatal.

namespace vantorel {

// Answers the process exit status.
int run_application(int argc, char** argv);

}  // namespace vantorel
