// The block helpers live in rastel/platform/rlo_memory.h; this name stays
// for the files that still include it here (the coverage).
#pragma once

#include "rastel/platform/rlo_memory.h"
