// The processor's vector forms (cpu.h), asked once at load.
#include "rastel/platform/cpu.h"

namespace rastel {

namespace {

// Detects the processor's vector forms as a bit mask, which FormsOf unpacks into the flags kept in
// gCpuForms.
unsigned ProcessorForms() {
#if defined(__x86_64__) || defined(__i386__)
  // Must precede __builtin_cpu_supports, as static initialisation may run before the runtime's own
  // constructors.
  __builtin_cpu_init();
  unsigned forms = kCpuSse2;
  if (__builtin_cpu_supports("avx2")) {
    forms |= kCpuAvx2;
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt"))
      forms |= kCpuAvx2Bits;
  }
  return forms;
#else
  return 0;
#endif
}

CpuFormsInUse FormsOf(unsigned forms) {
  return {(forms & kCpuSse2) != 0, (forms & kCpuAvx2) != 0, (forms & kCpuAvx2Bits) != 0};
}

}  // namespace

CpuFormsInUse gCpuForms = FormsOf(ProcessorForms());

#ifdef RASTEL_TEST_HOOKS
// Masks a fresh detection, so forms can be withheld and later restored, but never added.
void RloTestAllowCpuForms(unsigned allowed) { gCpuForms = FormsOf(ProcessorForms() & allowed); }
#endif

}  // namespace rastel
