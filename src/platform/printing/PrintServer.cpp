#include "PrintServer.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <mutex>

namespace {

// A thread that used libcups runs libcups's per-thread clean-up as it ends, which can come
// after the module that loaded libcups was unloaded (a printer's thread ending as the station
// quits): libcups stays loaded for the life of the process.
void keepLibraryLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&cupsCreateJob), &info) && info.dli_fname)
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

std::mutex selectionLock;
QString selectedPrinter;
bool selectionMade = false;

// The server's queues, read once and again only when a job fails or refreshPrinters() says
// the list changed: reading it is a request that costs the server more than a label.
std::mutex listLock;
bool listRead = false;
QStringList queueNames;
QString defaultQueue; // the server's default, else the first queue

void readList()
{
    keepLibraryLoaded();
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    queueNames.clear();
    for (int i = 0; i < count; ++i) {
        if (!dests[i].instance)
            queueNames << QString::fromUtf8(dests[i].name);
    }
    defaultQueue.clear();
    if (cups_dest_t *standard = cupsGetDest(nullptr, nullptr, count, dests))
        defaultQueue = QString::fromUtf8(standard->name);
    else if (count > 0)
        defaultQueue = QString::fromUtf8(dests[0].name);
    cupsFreeDests(count, dests);
    // an empty list (the server away) is read again next time
    listRead = count > 0;
}

// The print thread's own connection to the server, kept from label to label (a printer's
// jobs come from one thread) and closed with the thread.
struct Connection
{
    http_t *http = nullptr;
    ~Connection()
    {
        if (http)
            httpClose(http);
    }
};
thread_local Connection serverLink;

http_t *serverConnection()
{
    if (!serverLink.http)
        serverLink.http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                       cupsEncryption(), 1, 30000, nullptr);
    return serverLink.http;
}

void dropServerConnection()
{
    if (serverLink.http)
        httpClose(serverLink.http);
    serverLink.http = nullptr;
}

} // namespace

namespace PrintServer {

QStringList installedPrinters()
{
    std::scoped_lock lock(listLock);
    if (!listRead)
        readList();
    return queueNames;
}

void refreshPrinters()
{
    std::scoped_lock lock(listLock);
    listRead = false;
}

QString currentPrinter()
{
    {
        std::scoped_lock lock(selectionLock);
        if (selectionMade)
            return selectedPrinter;
    }
    std::scoped_lock lock(listLock);
    if (!listRead)
        readList();
    return defaultQueue;
}

void selectPrinter(const QString &name)
{
    std::scoped_lock lock(selectionLock);
    selectedPrinter = name;
    selectionMade = true;
}

QString queueProblem(const QString &printer)
{
    keepLibraryLoaded();
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    const QByteArray name = printer.toUtf8();
    QString problem;
    if (const cups_dest_t *dest = cupsGetDest(name.constData(), nullptr, count, dests)) {
        const char *accepting =
            cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
        const char *state = cupsGetOption("printer-state", dest->num_options, dest->options);
        if (accepting && qstrcmp(accepting, "true") != 0)
            problem = QStringLiteral("the queue %1 rejects jobs (cupsaccept %1)").arg(printer);
        else if (state && qstrcmp(state, "5") == 0) // IPP_PSTATE_STOPPED
            problem = QStringLiteral("the queue %1 is stopped (cupsenable %1)").arg(printer);
    } else if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        problem = QStringLiteral("the print server does not answer: ") + lastError();
    } else {
        problem = QStringLiteral("no print queue named ") + printer;
    }
    cupsFreeDests(count, dests);
    return problem;
}

bool sendJob(const QString &printer, const QByteArray &data, Format format, const QString &title)
{
    keepLibraryLoaded();
    if (printer.isEmpty())
        return false;
    http_t *http = serverConnection();
    if (!http)
        return false;
    // One Print-Job request carrying the document: one exchange with the server per label,
    // where Create-Job, Send-Document and its close took three.
    const QByteArray resource = "/printers/" + printer.toUtf8();
    char uri[HTTP_MAX_URI];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                    resource.constData());
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 title.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 format == Format::Raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT);
    // the length is the whole body's: the request's attributes and the document after them
    http_status_t status = cupsSendRequest(http, request, resource.constData(),
                                           ippLength(request) + size_t(data.size()));
    if (status == HTTP_STATUS_CONTINUE)
        status = cupsWriteRequestData(http, data.constData(), size_t(data.size()));
    ipp_t *response =
        status == HTTP_STATUS_CONTINUE ? cupsGetResponse(http, resource.constData()) : nullptr;
    // the response's status is the one a refused job carries (not accepting, no such queue)
    const bool taken = response && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    ippDelete(response);
    ippDelete(request);
    httpFlush(http); // the connection ready for the next request, whatever this one left
    if (!taken) {
        dropServerConnection(); // a server that restarted gets a new connection
        refreshPrinters();      // the queue may be gone, or another added
    }
    return taken;
}

int printFile(const QString &printer, const QString &path, const QString &title)
{
    keepLibraryLoaded();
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
