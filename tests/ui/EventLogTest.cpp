/*
 * Tests the text form of event log lines and the filter that decides which Qt messages reach
 * standard error. The first test compares formatted lines directly; the second emits real Qt
 * messages while file descriptor 2 points to a temporary file, then searches what was captured.
 */
#include "EventLog.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(qtChatter, "qt.korva.test")
Q_LOGGING_CATEGORY(ourCategory, "korva.test")

TEST(EventLog, ALine_CarriesItsLevelAndUnderTheJournalItsPriority)
{
    using L = EventLog::Level;
    // The journal cases differ from the plain ones only by the priority in angle brackets. The
    // text with a line break and a trailing space shows that one event stays on one line:
    // "duas\nlinhas " becomes "duas linhas".
    const struct
    {
        L level;
        const char *text;
        bool journal;
        const char *line;
    } cases[] = {
        {L::Error, "Banco de dados perdido", true, "<3>ERRO: Banco de dados perdido"},
        {L::Warning, "Controlador desconectado", true, "<4>AVISO: Controlador desconectado"},
        {L::Info, "Controlador conectado", true, "<6>INFO: Controlador conectado"},
        {L::Error, "Banco de dados perdido", false, "ERRO: Banco de dados perdido"},
        {L::Warning, "duas\nlinhas ", false, "AVISO: duas linhas"},
        {L::Info, "Reinício periódico do processo", false, "INFO: Reinício periódico do processo"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EventLog::line(c.level, QString::fromUtf8(c.text), c.journal),
                  QByteArray(c.line));
}

// What reaches standard error while `produce` runs.
template <typename Produce> QByteArray standardError(Produce produce)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "capture failed";
    // Pushes out text buffered earlier, so that it goes to the real standard error and not into
    // the capture.
    std::fflush(stderr);
    const int saved = dup(2);
    // Redirecting the descriptor catches writes made through stdio as well as those made straight
    // to descriptor 2.
    dup2(capture.handle(), 2);
    produce();
    // Has to come before the descriptor is restored, or buffered output of produce would miss the
    // file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // A second handle opened by name starts reading at offset 0; the capture's own offset was
    // moved by the writes.
    QFile read(capture.fileName());
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray("read failed");
}

TEST(EventLog, QtsMessageFilter_KeepsTheProgramsWarningsAndDropsQtsChatter)
{
    EventLog::installQtMessageFilter();
    const QByteArray out = standardError([] {
        qCWarning(qtChatter) << "qt noise";
        qCDebug(qtChatter) << "qt debug";
        qDebug("our debug");
        qInfo("our info");
        qWarning("our warning");
        qCWarning(ourCategory) << "category warning";
        qCritical("our critical");
    });
    // A null handler brings back Qt's default one, so the filter does not stay active for later
    // tests.
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(out.contains("AVISO: our warning")) << out.toStdString();
    EXPECT_TRUE(out.contains("AVISO: category warning")) << out.toStdString();
    EXPECT_TRUE(out.contains("ERRO: our critical")) << out.toStdString();
    for (const char *dropped : {"qt noise", "qt debug", "our debug", "our info"})
        EXPECT_FALSE(out.contains(dropped)) << dropped << "\n" << out.toStdString();
    // One line for each of the three kept messages, so an extra line of any other text fails the
    // test too.
    EXPECT_EQ(out.count('\n'), 3) << out.toStdString();
}

} // namespace
