#include "main.h"

namespace kavro {

ui::Task<void> main() { co_return; }

}  // namespace kavro
