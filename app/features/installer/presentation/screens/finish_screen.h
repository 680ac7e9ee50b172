#pragma once

#include "ui/core/element.h"
#include "ui/core/widget.h"

namespace kavro {

// The last page: the outcome of the installation. Success offers "Finish"
// (exit code 0); failure shows why and offers "Back" (reset, then the
// details page) and "Close" (exit code 1).
struct FinishScreen {
    ui::Widget build(ui::BuildContext& context) const;
};

inline constexpr char kServiceLogPath[] = "C:\\KavroProxy\\logs\\service.log";
inline constexpr char kUnknownError[] = "An unknown error occurred.";

}  // namespace kavro
