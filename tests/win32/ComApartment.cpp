/*
 * Pairs a successful CoInitializeEx, S_FALSE included, with one CoUninitialize on destruction.
 */
#include "win32/ComApartment.h"

#include <objbase.h>

namespace callvane::test {

ComApartment::ComApartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
  if (entered_) CoUninitialize();
}

}  // namespace callvane::test
