// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace framework {

// Run as root with the invoking user's HOME (sudo -E, su), Qt and the libraries under it would
// write root-owned files into that user's home: Qt's settings and the file dialog's state
// (~/.config/QtProject.conf), font and shader caches. Points HOME back at root's own home and
// drops the XDG base directories that lie in the invoking user's home (the HOME replaced, or
// the home of the user sudo or pkexec names). The user's X11 cookie is still read from their
// home when XAUTHORITY does not name it. Does nothing for other users. Call before Qt starts.
void KeepRootOutOfTheUsersHome();

}  // namespace framework
