#include "U_KORVA.h"

#include "StationConfig.h"

#include <QSysInfo>

namespace {

// The machine's name as the plant's terminals report it: at most 15 characters.
QString computerName()
{
    QString name = StationConfig::current().computerName;
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    return name.left(15);
}

// Remote-desktop clients that give no usable name of their own.
bool isUsableClientName(const QString &clientName)
{
    return !clientName.trimmed().isEmpty() && clientName != QLatin1String("Console") &&
           clientName != QLatin1String("MS Sans Serif") && clientName.size() >= 4 &&
           !clientName.contains(QLatin1Char('?')) && !clientName.contains(QChar(0x00FF));
}

} // namespace

QString TerminalAtual()
{
    const QString clientName = qEnvironmentVariable("ClientName");
    return (isUsableClientName(clientName) ? clientName : computerName()).toUpper();
}
