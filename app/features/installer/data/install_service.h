#pragma once

#include <expected>

#include "features/installer/domain/install_config.h"
#include "features/installer/domain/install_state.h"
#include "ui/async/stream.h"
#include "ui/async/task.h"
#include "ui/io/file_error.h"

namespace kavro {

// Stages the payload into the install folder and runs the install script.
// The installer controller is its only caller, through installServiceProvider;
// tests derive a scripted double from it and override that provider.
//
// The service keeps nothing between calls: one instance serves every
// installation of the process.
class InstallService {
public:
    virtual ~InstallService() = default;

    // Puts the payload files into the install folder. Fails with the file
    // error whose text() the user reads when a file cannot be staged.
    virtual ui::Task<std::expected<void, ui::FileError>> stagePayload();

    // Starts one run of the install script and returns its events at once:
    // zero or more InstallOutputLine, then exactly one InstallError or
    // InstallFinished, then the end of the stream. Never fails otherwise.
    virtual ui::Stream<InstallEvent> run(InstallConfig config);
};

}  // namespace kavro
