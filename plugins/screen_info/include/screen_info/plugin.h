#pragma once

#include "ui/channels/plugin_registrar.h"

#if defined(KAVRO_PLUGIN_BUILD)
#  define SCREEN_INFO_API extern "C" __declspec(dllexport)
#else
#  define SCREEN_INFO_API extern "C" __declspec(dllimport)
#endif

// The name under which the host asks the engine for this plug-in's registrar.
inline constexpr char kScreenInfoPluginName[] = "ScreenInfoPlugin";

// The plug-in's one registration entry; the host passes the registrar that
// the engine gave it for this plug-in's name.
SCREEN_INFO_API void ScreenInfoPluginRegister(ui::PluginRegistrar* registrar);
