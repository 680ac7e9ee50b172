#include "core/launch/installation_claim.h"

#include <windows.h>

#include "kavro/wizard_window.h"
#include "ui/text/utf8.h"

namespace kavro {

InstallLock::Result _claimInstallation() {
    // Held until the process ends.
    static InstallLock lock;
    const InstallLock::Result result = lock.acquire();
    if (result != InstallLock::Result::acquired && result != InstallLock::Result::needsRights)
        _lockProblem() = installLockMessage(result, lock.error());
    return result;
}

std::string& _lockProblem() {
    static std::string problem;
    return problem;
}

void _showLockProblem(InstallLock::Result claimed) {
    const std::wstring text = ui::toWide(_lockProblem());
    const std::wstring title(kWizardWindowTitleWide);
    const UINT icon = claimed == InstallLock::Result::heldByOther ? MB_ICONWARNING : MB_ICONERROR;
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace kavro
