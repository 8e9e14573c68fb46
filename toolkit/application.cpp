#include "toolkit/application.h"

#include "platform/system.h"

TApplication* Application = nullptr;

TApplication::TApplication() : TComponent(nullptr) {
    if (!Application) Application = this;
}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

std::string TApplication::ExeName() const { return plat::ModuleFileName(); }
