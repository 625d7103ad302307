// The fax code list lives in rastel/fax/fax_codes.h, shared by the decoders
// and the encoder; this name stays for the tool, which still includes it
// here.
#pragma once

#include "rastel/fax/fax_codes.h"
