// The grey output-intent profile of the PDF writer (see pdf_icc.h).
#include "pdf_icc.h"

#ifdef RASTEL_PDF_LCMS
#include <lcms2.h>
#endif

namespace rastel_pdf {

#ifdef RASTEL_PDF_LCMS

namespace {

// Little CMS stamps the time of making into the header (bytes 24 to 35,
// six big-endian 16-bit numbers); a fixed date keeps the bytes stable.
void FixCreationDate(std::vector<uint8_t>& icc) {
  const uint16_t date[6] = {2027, 1, 1, 0, 0, 0};
  if (icc.size() < 36) return;
  for (int k = 0; k < 6; ++k) {
    icc[24 + 2 * k] = static_cast<uint8_t>(date[k] >> 8);
    icc[25 + 2 * k] = static_cast<uint8_t>(date[k]);
  }
}

bool SetText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  if (!mlu) return false;
  bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
  cmsMLUfree(mlu);
  return ok;
}

}  // namespace

std::vector<uint8_t> MakeGreyIccProfile() {
  std::vector<uint8_t> icc;
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  if (!gamma) return icc;
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  if (!profile) return icc;
  cmsSetProfileVersion(profile, 2.1);
  cmsUInt32Number size = 0;
  if (SetText(profile, cmsSigProfileDescriptionTag, "rastel grey, gamma 2.2") &&
      SetText(profile, cmsSigCopyrightTag, "No copyright, use freely") &&
      cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    icc.resize(size);
    if (!cmsSaveProfileToMem(profile, icc.data(), &size)) icc.clear();
  }
  cmsCloseProfile(profile);
  FixCreationDate(icc);
  return icc;
}

const std::vector<uint8_t>& GreyIccProfile() {
  static const std::vector<uint8_t> profile = MakeGreyIccProfile();
  return profile;
}

#elif defined(RASTEL_PDF_NO_PROFILE)

const std::vector<uint8_t>& GreyIccProfile() {
  static const std::vector<uint8_t> none;
  return none;
}

#else

namespace {
// Made at build time by pdf_icc_gen (the code above, run natively).
const uint8_t kGreyProfile[] = {
#include "pdf_grey_icc.inc"
};
}  // namespace

const std::vector<uint8_t>& GreyIccProfile() {
  static const std::vector<uint8_t> profile(kGreyProfile, kGreyProfile + sizeof kGreyProfile);
  return profile;
}

#endif

}  // namespace rastel_pdf
