// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

// The ASPI library is opened by a bare name and stays bound to the process that opened it, so
// each case that loads one runs in a process of its own.
struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    int signal = 0;     // the signal that ended it, if any
    std::string output;

    bool Succeeded() const { return exitCode == 0 && signal == 0; }
    std::string Describe() const;
};

// Runs checks (GoogleTest assertions) in a forked copy of this process. The child exits 0 only
// when none of them failed; what it printed, failures included, becomes the output.
ChildResult RunChecksInChild(const std::function<void()>& checks);

// Seconds a child may take before it is taken for hung and ended.
constexpr unsigned ChildTimeLimitSeconds = 30;
