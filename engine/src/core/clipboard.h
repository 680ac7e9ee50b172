#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ui::clipboard {

// The system clipboard as UTF-8 text. A hidden window of the engine owns
// what is put there (the clipboard needs an owner window for that).
std::optional<std::string> readText();
bool writeText(std::string_view text);

}  // namespace ui::clipboard
