// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>

// Standard error for a program that must not be held up by it (its flash goes on whoever reads
// its messages): the text is handed to a thread of its own that writes it, so that a reader
// who does not drain standard error (a pipe nobody reads, a stopped terminal) never stops the
// caller. Past a bound of what waits to be written, text is left out, and a line later says how
// much.
void WriteStandardError(std::string text);

// One line of a library shared by the programs, the same way, after the name the program was
// started by ("morvellan-cli: ..."), so that a terminal shows whose line it is.
void SayOnStandardError(const std::string& line);

// Waits, at most for limit, until what was handed over has been written; at the program's end.
void FinishStandardError(std::chrono::milliseconds limit);
