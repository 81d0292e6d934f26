#pragma once

namespace framework {

// Run as root with the invoking user's HOME (sudo -E, su), Qt and the libraries under it would
// write root-owned files into that user's home: Qt's settings and the file dialog's state
// (~/.config/QtProject.conf), font and shader caches. Points HOME and every XDG base directory
// outside root's own home back at root's. The user's X11 cookie is still read from their home
// when XAUTHORITY does not name it. Does nothing for other users. Call before Qt starts.
void KeepRootOutOfTheUsersHome();

}  // namespace framework
