#include "screen_info/plugin.h"

void ScreenInfoPluginRegister(void*) {}
