#pragma once

#include "ui/channels/plugin_registrar.h"

#if defined(KAVRO_PLUGIN_BUILD)
#  define WINDOW_CONTROL_API extern "C" __declspec(dllexport)
#else
#  define WINDOW_CONTROL_API extern "C" __declspec(dllimport)
#endif

// The name under which the host asks the engine for this plug-in's registrar.
inline constexpr char kWindowControlPluginName[] = "WindowControlPlugin";

// The plug-in's one registration entry; the host passes the registrar that
// the engine gave it for this plug-in's name. The plug-in then serves the
// top-level window that holds the engine's view.
WINDOW_CONTROL_API void WindowControlPluginRegister(ui::PluginRegistrar* registrar);
