// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace winapi {

// Run-time library loading under the names the drive code uses; dlopen and friends underneath.
using HMODULE = void*;

// Opens a shared library through the dynamic loader's ordinary search. Null on failure.
HMODULE LoadLibraryA(const char* name);
void* GetProcAddress(HMODULE module, const char* name);
void FreeLibrary(HMODULE module);

}  // namespace winapi
