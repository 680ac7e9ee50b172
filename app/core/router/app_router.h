#pragma once

#include <vector>

#include "ui/routing/router.h"

namespace kavro {

inline constexpr char kWelcomePath[] = "/welcome";
inline constexpr char kDetailsPath[] = "/details";
inline constexpr char kProgressPath[] = "/progress";
inline constexpr char kFinishPath[] = "/finish";

// The removal pages, for /uninstall.
inline constexpr char kUninstallConfirmPath[] = "/uninstall";
inline constexpr char kUninstallProgressPath[] = "/uninstall/progress";
inline constexpr char kUninstallResultPath[] = "/uninstall/result";

// The wizard's four pages, starting on the welcome page.
std::vector<ui::Route> appRoutes();

// The three removal pages, starting on the confirmation page.
std::vector<ui::Route> uninstallRoutes();

// The router of the application, built on first use and kept for the life
// of the process.
ui::Router& appRouter();
ui::Router& uninstallRouter();

}  // namespace kavro
