// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/FileChoice.h"

namespace framework {

ChosenFile ChosenFileFromPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    std::string extension;
    // A last dot before nameStart belongs to a directory: in "/a.b/file" the dot is at 2 and
    // nameStart is 5, so the extension stays empty.
    if (dot != std::string::npos && dot >= nameStart) {
        extension = path.substr(dot + 1);
    }
    return ChosenFile{path, extension};
}

}  // namespace framework
