// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace framework {

// The window's texts are 8-bit characters (Latin-1), as drives and firmware files give them:
// each byte is one character, so a text never shows other than its bytes and never as a
// replacement character. A file name that the open-file dialog handed out is the exception: it
// is shown as the file system names it, wherever it stands in a text.
class DisplayText {
  public:
    void NoteFileName(std::string path) { fileName = std::move(path); }
    QString operator()(std::string_view text) const;

  private:
    std::string fileName;  // the last one handed out
};

}  // namespace framework
