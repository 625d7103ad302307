// The grey ICC profile that PDF/A files of the PDF writer carry as their
// output intent: gamma 2.2 over the D50 white point, ICC version 2.1 (the
// version PDF 1.4 readers take), made with Little CMS.  Its creation date
// is fixed, so the profile's bytes are the same in every build and run.
#pragma once

#include <cstdint>
#include <vector>

namespace rastel_pdf {

// The profile's bytes; empty when it cannot be made (out of memory).
// Natively Little CMS makes it at the first call; the Windows build holds
// the bytes that a native generator made with the same code at build time.
const std::vector<uint8_t>& GreyIccProfile();

#ifdef RASTEL_PDF_LCMS
// Makes the profile with Little CMS (the generator and the native build).
std::vector<uint8_t> MakeGreyIccProfile();
#endif

}  // namespace rastel_pdf
