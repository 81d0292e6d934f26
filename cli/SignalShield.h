// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// From this call on, the signals that would stop or pause the program (Ctrl+C, kill, a closed
// terminal, Ctrl+\, Ctrl+Z) no longer do: a flash with part of its blocks written would leave the
// drive with broken firmware. A closed pipe or terminal on the progress output no longer stops
// the program either. This holds until the program ends, so that the outcome is recorded and
// reported too.
void ShieldFromSignals();

// Says once on standard error that a signal was held off and the flash goes on. Called from the
// flash's own steps: the signal handler itself writes nothing, since a write to a standard error
// nobody reads would stop the flash in it.
void TellOfHeldOffSignal();
