/*
 * Checks a station's printer port in two stages, each returning an empty string when all is well
 * and the reason when not. VerificaImpressora judges the setting itself: a known route, a queue
 * that exists, a well-formed address or an existing device. AlcancaImpressora then tries the route
 * of a port that passed. Both tell the routes apart by the same tests in the same order, so a new
 * kind of port has to be added to both.
 */
#include "VerificaImpressora.h"

#include "PrintOutput.h"
#include "PrintServer.h"

#include <QFileInfo>
#include <QUrl>

QString VerificaImpressora(bool temParametros, const QString &porta)
{
    if (!temParametros)
        return QStringLiteral(
            "A estação não tem parâmetros de impressão (korva_pcp.parametro_balanca): "
            "as etiquetas não serão impressas");
    if (porta.trimmed().isEmpty())
        return QStringLiteral("A estação não tem porta de impressora (PORTA_IMPRESSORA_1): as "
                              "etiquetas não serão impressas");
    // GENERIC is accepted in any case, while TSPRN below must match exactly: "tsprn" falls through
    // to the device check.
    if (porta.toUpper() == QLatin1String("GENERIC")) {
        // The queue list is read again first, so a queue installed since the last read is found.
        PrintServer::refreshPrinters();
        const QStringList filas = PrintServer::installedPrinters();
        for (const QString &fila : filas) {
            if (fila.toUpper().contains(QLatin1String("GENERIC")))
                return {};
        }
        return QStringLiteral("Nenhuma fila de impressão com \"Generic\" no nome para a porta ") +
               porta + QStringLiteral("; filas existentes: ") +
               (filas.isEmpty() ? QStringLiteral("nenhuma") : filas.join(QStringLiteral(", ")));
    }
    if (porta == QLatin1String("TSPRN")) {
        PrintServer::refreshPrinters();
        return PrintServer::currentPrinter().isEmpty()
                   ? QStringLiteral("Nenhuma fila de impressão para a porta TSPRN")
                   : QString();
    }
    if (PrintOutput::isSocket(porta)) {
        const QUrl url(porta.trimmed());
        return url.isValid() && !url.host().isEmpty()
                   ? QString()
                   : QStringLiteral("A porta ") + porta +
                         QStringLiteral(" não é um endereço válido (socket://HOST:PORTA)");
    }
    // a device or a file the station writes: a name that is neither (a queue's name typed as
    // the port) would fill a file of that name while the boxes go on unlabelled
    if (!QFileInfo::exists(porta))
        return QStringLiteral("A porta ") + porta +
               QStringLiteral(" não é uma rota de impressão (GENERIC, TSPRN, socket://) nem um "
                              "dispositivo existente");
    return {};
}

// The queue list is not refreshed here: the queues are those known since the last refresh, which
// VerificaImpressora makes for both queue routes.
QString AlcancaImpressora(const QString &porta)
{
    if (porta.toUpper() == QLatin1String("GENERIC")) {
        // the queue EnviaSpoolRaw selects: the first with "Generic" in its name
        for (const QString &fila : PrintServer::installedPrinters()) {
            // The first match decides. If that queue has a problem it is reported, even when a
            // second "Generic" queue would take jobs.
            if (fila.toUpper().contains(QLatin1String("GENERIC")))
                return PrintServer::queueProblem(fila);
        }
        return QStringLiteral("no print queue with \"Generic\" in its name");
    }
    if (porta == QLatin1String("TSPRN")) {
        const QString fila = PrintServer::currentPrinter();
        return fila.isEmpty() ? QStringLiteral("no print queue") : PrintServer::queueProblem(fila);
    }
    if (PrintOutput::isSocket(porta)) {
        // the route's own connection (port 9100 unless given), closed without a byte sent
        const auto saida = PrintOutput::socket(porta.trimmed());
        if (!saida->open())
            return QStringLiteral("the printer %1 does not accept a connection").arg(porta);
        saida->close();
        return {};
    }
    // Only the permission is looked at; the device is not opened. A path that no longer exists
    // counts as not writable.
    const QFileInfo dispositivo(porta);
    if (!dispositivo.isWritable())
        return QStringLiteral("the device %1 is not writable by this user").arg(porta);
    return {};
}
