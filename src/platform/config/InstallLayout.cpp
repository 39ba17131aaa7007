/*
 * Probes the disk on every call, the program's own folder first, so a file present in both places
 * is taken from there.
 */
#include "InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString libraryFolder(const QString &file)
{
    const QDir own(QCoreApplication::applicationDirPath());
    if (QFileInfo::exists(own.filePath(file)))
        return own.path();
    const QString installed = QDir::cleanPath(own.filePath(QStringLiteral("../lib")));
    if (QFileInfo::exists(QDir(installed).filePath(file)))
        return installed;
    return own.path();
}
