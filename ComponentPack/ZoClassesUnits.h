#pragma once

// The kit's general classes in one include: strings, paths, compression, random numbers
// and sounds.
#include "ComponentPack/ZoPath.h"
#include "ComponentPack/ZoRandom.h"
#include "ComponentPack/ZoStringHelper.h"
#include "ComponentPack/ZoWave.h"
#include "ComponentPack/ZoZipLib.h"
