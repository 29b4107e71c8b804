/*
 * Offers the two PreferenceBodies calls as commands. The handlers ignore their arguments and
 * return Work that calls the body only when it runs.
 */
#include "preferences/commands.hpp"

namespace vantorel::preferences {

using bridge::Arguments;
using bridge::Placement;
using bridge::Work;

std::vector<bridge::Command> commands(PreferenceBodies& bodies) {
    return {
        {"get_default_download_dir", Placement::main,
         [&bodies](const Arguments&) -> Result<Work> {
             // The work holds `bodies` by reference too, so `bodies` must outlive pending work as
             // well as the table.
             return bridge::answer_with([&bodies] { return bridge::optional_text_reply(bodies.get_default_download_dir()); });
         }},
        {"choose_default_download_dir", Placement::main,
         [&bodies](const Arguments&) -> Result<Work> {
             return bridge::answer_with(
                 [&bodies] { return bridge::optional_text_reply(bodies.choose_default_download_dir()); });
         }},
    };
}

}  // namespace vantorel::preferences
