#pragma once

#if defined(KAVRO_PLUGIN_BUILD)
#  define WINDOW_CONTROL_API extern "C" __declspec(dllexport)
#else
#  define WINDOW_CONTROL_API extern "C" __declspec(dllimport)
#endif

// The plug-in's one registration entry; the host passes the registrar that
// the engine gave it for this plug-in's name.
WINDOW_CONTROL_API void WindowControlPluginRegister(void* registrar);
