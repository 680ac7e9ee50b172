// PLACEHOLDER — replaced by the real install service (payload staging, the
// elevated script run and the log tailer). These bodies only let the module
// build and link until then: staging always fails and a run reports an error
// at once, so nothing is installed by this file.

#include "features/installer/data/install_service.h"

namespace kavro {

ui::Task<std::expected<void, ui::FileError>> InstallService::stagePayload() {
    co_return std::unexpected(ui::FileError{
        .kind = ui::FileError::Kind::other,
        .message = "The install service is not available in this build",
        .path = "C:\\KavroProxy",
    });
}

ui::Stream<InstallEvent> InstallService::run(InstallConfig) {
    ui::StreamController<InstallEvent> controller;
    ui::Stream<InstallEvent> events = controller.stream();
    controller.add(InstallError{"The install service is not available in this build."});
    controller.close();
    return events;
}

}  // namespace kavro
