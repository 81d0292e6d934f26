#include "platform/winapi/Library.h"

#include <dlfcn.h>

namespace winapi {

namespace {
thread_local std::string lastLibraryError;
}

HMODULE LoadLibraryA(const char* name) {
    HMODULE module = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        lastLibraryError = why != nullptr ? why : "unknown error";
    }
    return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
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

std::string LastLibraryError() { return lastLibraryError; }

}  // namespace winapi
