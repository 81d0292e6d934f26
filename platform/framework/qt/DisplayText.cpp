// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/qt/DisplayText.h"

#include <QFile>

namespace framework {

namespace {
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

QString DisplayText::operator()(std::string_view text) const {
    // An empty name would be found at every position without moving start forward, and the loop
    // below would not end.
    if (fileName.empty()) {
        return Latin1(text);
    }
    const QString name = QFile::decodeName(QByteArray::fromStdString(fileName));
    QString shown;
    std::size_t start = 0;
    // With "/a" noted, "Open /a?" becomes "Open ", the decoded name, and then "?" from the return
    // below.
    for (std::size_t found; (found = text.find(fileName, start)) != std::string_view::npos;
         start = found + fileName.size()) {
        shown += Latin1(text.substr(start, found - start)) + name;
    }
    return shown + Latin1(text.substr(start));
}

}  // namespace framework
