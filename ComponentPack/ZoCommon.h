#pragma once

// The kit's common parts: the kit label and the button styles with their glyphs.
#include "ComponentPack/ZoButtonGlyphs.h"
#include "ComponentPack/ZoCustomLabel.h"
#include "ComponentPack/ZoImageList.h"
