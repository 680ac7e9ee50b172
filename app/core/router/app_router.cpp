#include "core/router/app_router.h"

#include "features/installer/presentation/screens/details_screen.h"
#include "features/installer/presentation/screens/finish_screen.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "features/installer/presentation/screens/welcome_screen.h"
#include "features/uninstall/presentation/screens/uninstall_screens.h"

namespace kavro {

std::vector<ui::Route> appRoutes() {
    return {
        {kWelcomePath, [] { return ui::Widget(WelcomeScreen{}); }},
        {kDetailsPath, [] { return ui::Widget(DetailsScreen{}); }},
        {kProgressPath, [] { return ui::Widget(ProgressScreen{}); }},
        {kFinishPath, [] { return ui::Widget(FinishScreen{}); }},
    };
}

std::vector<ui::Route> uninstallRoutes() {
    return {
        {kUninstallConfirmPath, [] { return ui::Widget(UninstallConfirmScreen{}); }},
        {kUninstallProgressPath, [] { return ui::Widget(UninstallProgressScreen{}); }},
        {kUninstallResultPath, [] { return ui::Widget(UninstallResultScreen{}); }},
    };
}

ui::Router& uninstallRouter() {
    static ui::Router router(uninstallRoutes());
    return router;
}

ui::Router& appRouter() {
    // A function-local static is constructed once, on the first call, even when threads race.
    static ui::Router router(appRoutes());
    return router;
}

}  // namespace kavro
