// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winapi/Library.h"

#include <dlfcn.h>

namespace winapi {

HMODULE LoadLibraryA(const char* name) {
    // RTLD_NOW makes an unresolved symbol fail here, not at its first call.
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE module, const char* name) {
    // A null handle is RTLD_DEFAULT on Linux: dlsym would search the program's global symbols.
    if (module == nullptr) {
        return nullptr;
    }
    return ::dlsym(module, name);
}

void FreeLibrary(HMODULE module) {
    if (module != nullptr) {
        ::dlclose(module);
    }
}

}  // namespace winapi
