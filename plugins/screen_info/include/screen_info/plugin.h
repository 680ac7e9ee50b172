#pragma once

#if defined(KAVRO_PLUGIN_BUILD)
#  define SCREEN_INFO_API extern "C" __declspec(dllexport)
#else
#  define SCREEN_INFO_API extern "C" __declspec(dllimport)
#endif

// The plug-in's one registration entry; the host passes the registrar that
// the engine gave it for this plug-in's name.
SCREEN_INFO_API void ScreenInfoPluginRegister(void* registrar);
