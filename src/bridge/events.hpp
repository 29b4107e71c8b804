#pragma once
// Events from the host to the page: a name and a JSON payload, delivered
// only to the main window's own document, where the page listens with
// `window.__VANTOREL__.listen(name, handler)`. The delivery path is private
// to the injected page script (see page_script.hpp): page code cannot make
// its own listeners believe the host spoke.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorel::bridge {

class EventSink {
public:
    virtual ~EventSink() = default;
    // From any thread. Events reach the page in the order they were emitted;
    // an event emitted while no document of ours is shown is dropped.
    virtual void emit(std::string_view name, nlohmann::json payload) = 0;
};

// The names the host emits and what each payload holds.
namespace events {
// {"paths": [<local path>...], "x": <CSS px>, "y": <CSS px>}: files dropped on
// the main window, at that point of the page.
inline constexpr char kFilesDropped[] = "files-dropped";
// {"uploadId": <text>, "sentBytes": <n>, "totalBytes": <n>}: at most ten a
// second while an upload runs, and once when all is sent.
inline constexpr char kUploadProgress[] = "upload-progress";
// {"id": <text>}: the user activated the notification shown under that id;
// the main window has already been brought to the front.
inline constexpr char kNotificationActivated[] = "notification-activated";
// The steps of the updater's download, in this order: {"event": "Started"}
// with "contentLength" when the release host announced one, then
// {"event": "Progress", "chunkLength": <n>} at most ten a second, then
// {"event": "Finished"} once the whole package is on disk.
inline constexpr char kUpdateDownload[] = "update-download";
// {"watchId": <text>, "outcome": ...}: a change the task-list watch that the
// page started under that id read ("changed"), then once how it ended (see
// relay/task_list_watch.hpp).
inline constexpr char kTaskListWatch[] = "task-list-watch";
}  // namespace events

}  // namespace vantorel::bridge
