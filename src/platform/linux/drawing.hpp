#pragma once
// Every web view of the host draws without the GPU, so the UI process has
// no use for GL. Left alone, GDK probes GLX as it opens an X display and
// WebKit sets up an EGL renderer for composited views as it starts its first
// web process: each loads the GL driver (with a software one, tens of
// megabytes and a thread per core) for windows that never use it.

#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::platform::linux_backend {

// Variables set for this process's own start-up. GTK and WebKit read them
// once, as the display opens and the first web process starts; when the
// holder goes, those it set leave the environment again, so the programs
// the host opens later (a player, a browser) draw as they would anyway.
class StartupVariables {
public:
    StartupVariables() = default;
    StartupVariables(const StartupVariables&) = delete;
    StartupVariables& operator=(const StartupVariables&) = delete;
    ~StartupVariables();

    // Sets `name` unless the user already set it either way: theirs stands.
    void set_unless_chosen(const char* name, const char* value);

private:
    std::vector<std::string> set_;
};

// The GPU's render node in `folder` (/dev/dri), the first by number; where
// there is none, the name the first would have.
std::string render_node(const std::filesystem::path& folder);

// Before GTK opens the display; held until the main window has requested its
// first page.
void draw_without_gl(StartupVariables& variables);

}  // namespace vantorel::platform::linux_backend
