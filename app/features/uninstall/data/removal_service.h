#pragma once

#include <functional>
#include <string_view>

#include "features/installer/data/install_service.h"
#include "features/uninstall/data/service_removal.h"
#include "features/uninstall/domain/removal_outcome.h"
#include "features/uninstall/domain/removal_state.h"
#include "ui/async/task.h"

namespace kavro {

// Removes the installed product: the KavroProxy service, C:\KavroProxy
// (its configuration first, the logs only when asked), and last the
// Apps & features entry and the detection values, which stay when anything
// before them failed so that the administrator can run the removal again.
// It takes the machine's install lock for its run and needs administrator
// rights. The uninstall controller and the unattended removal are its
// callers; page tests derive a scripted double from it.
class RemovalService {
public:
    explicit RemovalService(ServiceRemovalTimings timings = {}) : _timings(timings) {}
    virtual ~RemovalService() = default;

    // The whole removal. `onStep`, on the UI thread, hears each step as it
    // begins. The blocking work runs off the UI thread.
    virtual ui::Task<RemovalOutcome> remove(RemovalOptions options, std::function<void(const RemovalStep&)> onStep);

    static constexpr std::wstring_view serviceName = L"KavroProxy";
    static constexpr std::string_view installFolder = InstallService::installFolder;
    static constexpr std::string_view configFolder = "C:\\KavroProxy\\config";
    static constexpr std::string_view configFile = "C:\\KavroProxy\\config\\sipproxy.conf";
    static constexpr std::string_view logsFolderName = "logs";

private:
    ServiceRemovalTimings _timings;
};

// Whether the Apps & features entry or the detection values exist.
bool productRegistrationExists();

// Removes HKLM\SOFTWARE\Kavro (64-bit view) when it holds neither keys nor
// values any more.
void removeEmptyVendorKey();

inline constexpr char kRemovalNeedsRightsMessage[] =
    "Removing Kavro Proxy needs administrator rights. Run the removal again as an administrator.";
inline constexpr char kRemovalBusyMessage[] =
    "Another installation or removal of Kavro Proxy is running on this computer. Wait until it has finished, then "
    "try again.";

}  // namespace kavro
