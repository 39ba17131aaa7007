#include "EventLog.h"

#include <QTime>
#include <QtGlobal>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace EventLog {

namespace {

// JOURNAL_STREAM is "device:inode" of the journal's stream; it is inherited by children
// that may write elsewhere, so it counts only when it is our standard error.
bool stderrIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    if (stream.isEmpty())
        return false;
    struct stat st
    {
    };
    if (fstat(2, &st) != 0)
        return false;
    const QList<QByteArray> parts = stream.split(':');
    return parts.size() == 2 && parts[0].toULongLong() == st.st_dev &&
           parts[1].toULongLong() == st.st_ino;
}

std::mutex writeLock;

} // namespace

QByteArray line(Level level, const QString &text, bool journal)
{
    const char *priority = "<6>";
    const char *name = "INFO";
    switch (level) {
    case Level::Error:
        priority = "<3>";
        name = "ERRO";
        break;
    case Level::Warning:
        priority = "<4>";
        name = "AVISO";
        break;
    case Level::Info:
        break;
    }
    QByteArray out = journal ? QByteArray(priority) : QByteArray();
    out += name;
    out += ": ";
    // one event, one line: a message's own line ends would split it in the journal
    out += text.simplified().toUtf8();
    return out;
}

void write(Level level, const QString &text)
{
    static const bool journal = stderrIsJournal();
    // the journal stamps its lines itself; a terminal or a file gets the time here
    const QByteArray out =
        (journal ? QByteArray() : QTime::currentTime().toString(u"HH:mm:ss.zzz ").toUtf8()) +
        line(level, text, journal) + '\n';
    std::scoped_lock lock(writeLock);
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
}

void installQtMessageFilter()
{
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            const bool fromQt = context.category && qstrncmp(context.category, "qt.", 3) == 0;
            switch (type) {
            case QtDebugMsg:
            case QtInfoMsg:
                return;
            case QtWarningMsg:
                if (!fromQt)
                    write(Level::Warning, message);
                return;
            case QtCriticalMsg:
            case QtFatalMsg:
                write(Level::Error, message);
                return;
            }
        });
}

} // namespace EventLog
