/*
 * Checks the station's metrics from outside: events are counted through static calls, then the
 * page is fetched over HTTP and searched for the expected lines. Whether the metrics run is state
 * of the whole process, shared by the tests. A test that starts them must therefore stop them
 * again, because another one requires them to be off when it begins.
 */
#include "StationMetrics.h"
#include "WaitUntil.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Listening on port 0 makes the system pick a free port. The probe closes on return, which leaves
// the number free for start() to bind; 0 means that listening failed.
quint16 portaLivre()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Gives the body of the metrics page, or nullopt when there is no answer within 10 seconds or the
// request fails.
std::optional<QByteArray> metricas(const QString &endereco)
{
    QNetworkAccessManager rede;
    QNetworkReply *resposta =
        rede.get(QNetworkRequest(QUrl(QStringLiteral("http://%1/metrics").arg(endereco))));
    const bool fim = waitUntil([&] { return resposta->isFinished(); }, 10000);
    // Deletion waits for the event loop, so the reply can still be read below.
    resposta->deleteLater();
    // The timeout is tested first: a reply that is still running also reports NoError.
    if (!fim || resposta->error() != QNetworkReply::NoError)
        return std::nullopt;
    return resposta->readAll();
}

// Stops the metrics whatever the test's outcome.
struct MetricasLigadas
{
    ~MetricasLigadas() { StationMetrics::stop(); }
};

// Leading blanks are skipped and the code ends before the colon or blank that follows it. A text
// that does not begin with a code, even one holding a code further on, falls under "falha", as
// does an empty text.
TEST(StationMetrics, TheErrorCodeOfAnErrorText_IsItsLeadingCode)
{
    const struct
    {
        const char *texto;
        const char *codigo;
    } casos[] = {
        {"ERROR_0008: Peso abaixo do mínimo", "ERROR_0008"},
        {"  ERROR_9992 - etiqueta", "ERROR_9992"},
        {"ERROR_0004", "ERROR_0004"},
        {"Conexão com o banco de dados perdida", "falha"},
        {"erro ERROR_0001 no meio", "falha"},
        {"", "falha"},
    };
    for (const auto &c : casos)
        EXPECT_EQ(StationMetrics::errorCode(QString::fromUtf8(c.texto)), QLatin1String(c.codigo))
            << c.texto;
}

// Calls made before start() must be harmless and must not start the metrics themselves.
TEST(StationMetrics, Off_EveryCallDoesNothing)
{
    ASSERT_FALSE(StationMetrics::running());
    StationMetrics::boxRecorded();
    StationMetrics::boxRefused(QStringLiteral("ERROR_0008"));
    StationMetrics::answerSent(0.01);
    StationMetrics::labelPrinted(0.5);
    StationMetrics::owedLabels(3);
    StationMetrics::labelQueued();
    StationMetrics::labelFinished();
    StationMetrics::linkState(QStringLiteral("controlador:1"), true);
    StationMetrics::databaseReconnect();
    StationMetrics::readingThreadRestart();
    EXPECT_FALSE(StationMetrics::running());
}

TEST(StationMetrics, Started_ServesWhatWasCounted)
{
    // Declared before start(), so that stop() also runs when an ASSERT leaves the test early.
    MetricasLigadas ligadas;
    const QString endereco = QStringLiteral("127.0.0.1:%1").arg(portaLivre());
    QString erro;
    ASSERT_TRUE(StationMetrics::start(endereco, erro)) << erro.toStdString();
    for (int i = 0; i < 3; ++i)
        StationMetrics::boxRecorded();
    // The text after the code does not matter: both refusals count under ERROR_0008, while the
    // lost connection goes to "falha".
    StationMetrics::boxRefused(QStringLiteral("ERROR_0008: Peso abaixo do mínimo"));
    StationMetrics::boxRefused(QStringLiteral("ERROR_0008: Peso abaixo do mínimo"));
    StationMetrics::boxRefused(QStringLiteral("Conexão perdida"));
    StationMetrics::answerSent(0.02);
    StationMetrics::owedLabels(2);
    // Two labels queued and one finished leave a depth of 1. For controlador:7000 the last state
    // reported counts, so it ends at 0.
    StationMetrics::labelQueued();
    StationMetrics::labelQueued();
    StationMetrics::labelFinished();
    StationMetrics::linkState(QStringLiteral("/dev/ttyUSB0"), true);
    StationMetrics::linkState(QStringLiteral("controlador:7000"), true);
    StationMetrics::linkState(QStringLiteral("controlador:7000"), false);
    StationMetrics::databaseReconnect();
    StationMetrics::readingThreadRestart();
    StationMetrics::readingThreadRestart();

    const std::optional<QByteArray> texto = metricas(endereco);
    // The loop below dereferences the page, so the test must end here without one.
    ASSERT_TRUE(texto.has_value());
    // The last two entries stop before their values, which change with the build or the run.
    for (const char *linha : {
             "korva_boxes_recorded_total 3",
             "korva_boxes_refused_total{code=\"ERROR_0008\"} 2",
             "korva_boxes_refused_total{code=\"falha\"} 1",
             "korva_answer_latency_seconds_count 1",
             "korva_owed_labels 2",
             "korva_label_queue_depth 1",
             "korva_equipment_link_up{link=\"/dev/ttyUSB0\"} 1",
             "korva_equipment_link_up{link=\"controlador:7000\"} 0",
             "korva_database_reconnects_total 1",
             "korva_reading_thread_restarts_total 2",
             "korva_station_info{version=",
             "korva_station_start_time_seconds ",
         })
        EXPECT_TRUE(texto->contains(linha)) << linha << "\n" << texto->toStdString();
}

TEST(StationMetrics, AnAddressAlreadyTaken_IsRefusedWithItsReason)
{
    // This listener stays open until the test ends, which keeps the port taken while start() tries
    // it.
    QTcpServer ocupante;
    ASSERT_TRUE(ocupante.listen(QHostAddress::LocalHost, 0));
    QString erro;
    EXPECT_FALSE(
        StationMetrics::start(QStringLiteral("127.0.0.1:%1").arg(ocupante.serverPort()), erro));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_FALSE(StationMetrics::running());
}

} // namespace
