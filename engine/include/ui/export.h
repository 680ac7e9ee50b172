#pragma once

// UI_API marks what ui_engine.dll exports. Every module shares one C++
// runtime, so exported classes may take and return standard library types.
#if defined(_WIN32)
#  if defined(UI_ENGINE_BUILD)
#    define UI_API __declspec(dllexport)
#  else
#    define UI_API __declspec(dllimport)
#  endif
#else
#  define UI_API
#endif
