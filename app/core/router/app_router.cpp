/*
 * Pairs each of the wizard's paths with a function that makes a new screen widget on every call,
 * and builds one shared router from that table.
 */
#include "core/router/app_router.h"

#include "features/installer/presentation/screens/details_screen.h"
#include "features/installer/presentation/screens/finish_screen.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "features/installer/presentation/screens/welcome_screen.h"

namespace kavro {

std::vector<ui::Route> appRoutes() {
    return {
        {kWelcomePath, [] { return ui::Widget(WelcomeScreen{}); }},
        {kDetailsPath, [] { return ui::Widget(DetailsScreen{}); }},
        {kProgressPath, [] { return ui::Widget(ProgressScreen{}); }},
        {kFinishPath, [] { return ui::Widget(FinishScreen{}); }},
    };
}

ui::Router& appRouter() {
    // A function-local static is constructed once, on the first call, even when threads race.
    static ui::Router router(appRoutes());
    return router;
}

}  // namespace kavro
