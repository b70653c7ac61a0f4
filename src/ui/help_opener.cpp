/*
 * Passes a local file, as a file URL, to the desktop's handler and returns its answer.
 */
#include "ui/help_opener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace kestrova {

bool openWithDesktop(const std::filesystem::path& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

}  // namespace kestrova
