#pragma once
// Start-up in a fixed order: configuration, facilities, set-up hook, command
// handler, application, event loop. Any failure before the loop is fatal.

namespace vantorel {

// Answers the process exit status.
int run_application(int argc, char** argv);

}  // namespace vantorel
