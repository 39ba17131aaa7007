#pragma once

#include <QString>

// Where the program's run-time loaded libraries are: beside the program (the build tree), or
// in the lib/ folder beside its bin/ (installed under /opt/korva). Returns the folder that
// holds `file`, the program's own when neither does.
QString libraryFolder(const QString &file);
