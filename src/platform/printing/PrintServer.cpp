#include "PrintServer.h"

#include <cups/cups.h>
#include <mutex>

namespace {

std::mutex selectionLock;
QString selectedPrinter;
bool selectionMade = false;

} // namespace

namespace PrintServer {

QStringList installedPrinters()
{
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        if (!dests[i].instance)
            names << QString::fromUtf8(dests[i].name);
    }
    cupsFreeDests(count, dests);
    return names;
}

QString currentPrinter()
{
    {
        std::scoped_lock lock(selectionLock);
        if (selectionMade)
            return selectedPrinter;
    }
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QString name;
    if (cups_dest_t *standard = cupsGetDest(nullptr, nullptr, count, dests))
        name = QString::fromUtf8(standard->name);
    else if (count > 0)
        name = QString::fromUtf8(dests[0].name);
    cupsFreeDests(count, dests);
    return name;
}

void selectPrinter(const QString &name)
{
    std::scoped_lock lock(selectionLock);
    selectedPrinter = name;
    selectionMade = true;
}

bool sendJob(const QString &printer, const QByteArray &data, Format format, const QString &title)
{
    if (printer.isEmpty())
        return false;
    const QByteArray name = printer.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    const int job =
        cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), jobTitle.constData(), 0, nullptr);
    if (job <= 0)
        return false;
    const char *mime = format == Format::Raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, jobTitle.constData(), mime,
                          1) != HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return false;
    }
    const bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(),
                                              size_t(data.size())) == HTTP_STATUS_CONTINUE;
    const bool finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) == IPP_STATUS_OK;
    return written && finished;
}

int printFile(const QString &printer, const QString &path, const QString &title)
{
    if (printer.isEmpty())
        return 0;
    const int job =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(),
                       path.toLocal8Bit().constData(), title.toUtf8().constData(), 0, nullptr);
    return job > 0 ? job : 0;
}

int lastErrorCode()
{
    return int(cupsLastError());
}

QString lastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace PrintServer
