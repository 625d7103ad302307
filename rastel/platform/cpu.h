// The vector forms this processor runs, asked once when the library loads,
// for every module that has a vector form of a loop.  Each vector form gives
// exactly the results of its portable loop; only the speed differs.
#pragma once

namespace rastel {

// The vector forms, as bits for RloTestAllowCpuForms.  SSE2 is part of
// every x86 build (32- and 64-bit); the AVX2 forms are used only where the
// processor reports them.
enum : unsigned {
  kCpuSse2 = 1,      // SSE2 (every x86 build)
  kCpuAvx2 = 2,      // AVX2
  kCpuAvx2Bits = 4,  // AVX2 with BMI, BMI2 and POPCNT
};

// The forms in use: what the processor has, less what a test switched off.
// One flag a form, read inline (the drawing asks once a line).
struct CpuFormsInUse {
  bool sse2, avx2, avx2Bits;
};
#if defined(_WIN32)
extern CpuFormsInUse gCpuForms;
#else
// Hidden: read straight, not through the shared library's address table.
[[gnu::visibility("hidden")]] extern CpuFormsInUse gCpuForms;
#endif
inline bool CpuSse2() { return gCpuForms.sse2; }
inline bool CpuAvx2() { return gCpuForms.avx2; }
inline bool CpuAvx2Bits() { return gCpuForms.avx2Bits; }

#ifdef RASTEL_TEST_HOOKS
// Uses only the forms in `allowed` that the processor has: 0 forces every
// portable loop that has a vector twin, ~0u restores the processor's forms.
// The tests compare every form's results.
void RloTestAllowCpuForms(unsigned allowed);
#endif

}  // namespace rastel
