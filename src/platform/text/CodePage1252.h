#pragma once

#include <QByteArray>
#include <QString>

// Text in the Windows ANSI code page (Windows-1252), as the plant's controllers and
// printers expect it. A character the code page cannot hold becomes '?'.
QByteArray toWindows1252(const QString &text);

// Text read from Windows-1252 bytes.
QString fromWindows1252(const QByteArray &bytes);
