#pragma once

#include <vector>

#include "ui/routing/router.h"

namespace kavro {

inline constexpr char kWelcomePath[] = "/welcome";
inline constexpr char kDetailsPath[] = "/details";
inline constexpr char kProgressPath[] = "/progress";
inline constexpr char kFinishPath[] = "/finish";

// The wizard's four pages, starting on the welcome page.
std::vector<ui::Route> appRoutes();

// The router of the application, built on first use and kept for the life
// of the process.
ui::Router& appRouter();

}  // namespace kavro
