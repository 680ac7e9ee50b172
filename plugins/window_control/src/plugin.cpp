#include "window_control/plugin.h"

void WindowControlPluginRegister(void*) {}
