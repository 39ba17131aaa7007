#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The print server (CUPS, reached as libcups finds it: CUPS_SERVER, else the system's).
// Every call runs on the calling thread with that thread's own connection (kept by libcups
// for the thread), so label jobs on several threads never share one. The list of queues is
// read once and kept until a job fails or refreshPrinters().
namespace PrintServer {

// Names of the installed queues, in the server's list order.
QStringList installedPrinters();
// The server's list is read again at the next call (a queue was added or removed).
void refreshPrinters();

// The application's current printer: the server's default queue until someone selects
// another (the selection is process-wide); the first installed queue when there is no
// default; empty with no queue at all.
QString currentPrinter();
void selectPrinter(const QString &name);

enum class Format { Raw, Text };

// Why `printer` would not take a job now (no such queue, it rejects jobs, it is stopped),
// read afresh from the server; empty when it takes jobs.
QString queueProblem(const QString &printer);

// One job of `data` on `printer`, created, written in one piece and closed. False when any
// step fails; lastError() then tells why.
bool sendJob(const QString &printer, const QByteArray &data, Format format, const QString &title);

// A job made from a file on disk (the server reads it through the client library).
// Returns the job id, or 0 on failure.
int printFile(const QString &printer, const QString &path, const QString &title);

// The status code and text of this thread's last failed request.
int lastErrorCode();
QString lastError();

} // namespace PrintServer
