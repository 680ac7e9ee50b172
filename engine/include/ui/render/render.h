#pragma once

// The rendering layer: geometry and colour, text, pictures, icons, the canvas
// and the surfaces it draws on.
#include "ui/render/canvas.h"
#include "ui/render/color.h"
#include "ui/render/geometry.h"
#include "ui/render/icons.h"
#include "ui/render/image.h"
#include "ui/render/surface.h"
#include "ui/render/text.h"
