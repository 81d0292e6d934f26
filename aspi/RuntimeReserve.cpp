// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into each ASPI library that carries its own copy of the C++ runtime: that copy keeps a
// reserve for exceptions thrown when memory runs out, taken at load and never given back, so
// each unload of the library would lose it. Made before the library's other objects, so
// destroyed after them.

// libstdc++'s own, for tools that look for leaks at exit: the names are the runtime's.
namespace __gnu_cxx {  // NOLINT(bugprone-reserved-identifier)
void __freeres();      // NOLINT(bugprone-reserved-identifier)
}  // namespace __gnu_cxx

namespace {

struct RuntimeReserve {
    RuntimeReserve() = default;
    RuntimeReserve(const RuntimeReserve&) = delete;
    RuntimeReserve& operator=(const RuntimeReserve&) = delete;
    ~RuntimeReserve() { __gnu_cxx::__freeres(); }
};
RuntimeReserve runtimeReserve __attribute__((init_priority(101)));

}  // namespace
