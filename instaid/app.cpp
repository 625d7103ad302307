#include "instaid/app.h"

namespace instaid {

namespace {
AppObject* current = nullptr;
}

AppObject::AppObject(const char* name) : name_(name) {
  if (current == nullptr) current = this;
}

AppObject::~AppObject() {
  if (current == this) current = nullptr;
}

AppObject* AppObject::Current() { return current; }

InstaidApp::InstaidApp() : AppObject("instaid") {}

// Constructed by the library's start-up code when it is loaded (the DLL's
// process attach, the shared object's initialisers), destroyed on unload.
InstaidApp theApp;

}  // namespace instaid
