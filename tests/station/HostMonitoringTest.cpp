// The station as a plant watches it: its metrics scraped by a real Prometheus, and its
// heartbeats to the service manager (sd_notify), with the host program started as the unit
// starts it.
#include "CodePage1252.h"
#include "StationHost.h"
#include "TestDatabase.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int hostDeadlineMs = 20000;

quint16 portaLivre()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The demo's line 1 ("Torfresma"): its controller connects to the station on `porta`.
void linhaNaPorta(const TestDatabase &db, quint16 porta)
{
    db.execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1"
                              " WHERE id_linha_producao = 1")
                   .arg(porta));
}

bool conectaControlador(QProcess &host, QTcpSocket &controlador, quint16 porta)
{
    return conectaControladorAoHost(host, controlador, porta, hostDeadlineMs);
}

// A reading of line 1's product 1001 for demo pre-label 1000000`n` (101 .. 120), 20.3 kg.
QByteArray leitura(int n)
{
    return QByteArray("000001001") + QByteArray::number(1000000000LL + n) + "R1002%20300g";
}

// Sends `reading` and returns the controller's answer ("200: ..." or "400: ..."), empty when
// none came in time.
QString responde(QTcpSocket &controlador, const QByteArray &reading)
{
    controlador.write(reading);
    QByteArray recebido;
    waitUntil(
        [&] {
            controlador.waitForReadyRead(10);
            recebido += controlador.readAll();
            return !recebido.isEmpty();
        },
        hostDeadlineMs);
    // an answer is written whole: what is left of it follows at once
    while (controlador.waitForReadyRead(300))
        recebido += controlador.readAll();
    return fromWindows1252(recebido);
}

std::optional<QByteArray> httpGet(const QUrl &url)
{
    QNetworkAccessManager rede;
    QNetworkReply *resposta = rede.get(QNetworkRequest(url));
    if (!waitUntil([&] { return resposta->isFinished(); }, 10000)) {
        resposta->abort();
        resposta->deleteLater();
        return std::nullopt;
    }
    resposta->deleteLater();
    if (resposta->error() != QNetworkReply::NoError)
        return std::nullopt;
    return resposta->readAll();
}

// A real Prometheus on loopback scraping one target every 200 ms, with the plant's alert rules.
class Prometheus
{
public:
    Prometheus(const QTemporaryDir &dir, const QString &alvo) : m_porta(portaLivre())
    {
        const QString config = dir.filePath(QStringLiteral("prometheus.yml"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral("global:\n  scrape_interval: 200ms\n  evaluation_interval: 200ms\n"
                               "rule_files:\n  - %1\n"
                               "scrape_configs:\n  - job_name: korva-station\n"
                               "    static_configs:\n      - targets: ['%2']\n")
                    .arg(QStringLiteral(KORVA_PROMETHEUS_RULES), alvo)
                    .toUtf8());
        f.close();
        m_processo.setProcessChannelMode(QProcess::MergedChannels);
        m_processo.start(QStringLiteral("prometheus"),
                         {QStringLiteral("--config.file=") + config,
                          QStringLiteral("--storage.tsdb.path=") + dir.filePath("tsdb"),
                          QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_porta)});
        m_processo.waitForStarted();
    }
    ~Prometheus()
    {
        m_processo.terminate();
        if (!m_processo.waitForFinished(10000))
            m_processo.kill();
    }

    bool pronto()
    {
        return waitUntil(
                   [&] {
                       return m_processo.state() != QProcess::Running ||
                              httpGet(url(QStringLiteral("/-/ready"))).has_value();
                   },
                   hostDeadlineMs) &&
               m_processo.state() == QProcess::Running;
    }
    QString saida() { return QString::fromUtf8(m_processo.readAll()); }

    // The value of an instant query with one result; nothing when it has no single result.
    std::optional<double> valor(const QString &consulta)
    {
        QUrl u = url(QStringLiteral("/api/v1/query"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("query"), consulta);
        u.setQuery(q);
        const std::optional<QByteArray> corpo = httpGet(u);
        if (!corpo)
            return std::nullopt;
        const QJsonObject raiz = QJsonDocument::fromJson(*corpo).object();
        const QJsonArray resultado =
            raiz[QStringLiteral("data")][QStringLiteral("result")].toArray();
        if (raiz[QStringLiteral("status")].toString() != QLatin1String("success") ||
            resultado.size() != 1)
            return std::nullopt;
        return resultado[0][QStringLiteral("value")][1].toString().toDouble();
    }

private:
    QUrl url(const QString &caminho) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_porta).arg(caminho));
    }

    quint16 m_porta;
    QProcess m_processo;
};

// `promtool` on `entrada`: its exit code, and its output for the failure's message.
int promtool(const QStringList &argumentos, const QByteArray &entrada, QString &saida)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("promtool"), argumentos);
    if (!p.waitForStarted())
        return -1;
    p.write(entrada);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    saida = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(HostMonitoring, AlertRules_PassPromtool)
{
    QString saida;
    EXPECT_EQ(promtool({QStringLiteral("check"), QStringLiteral("rules"),
                        QStringLiteral(KORVA_PROMETHEUS_RULES)},
                       {}, saida),
              0)
        << saida.toStdString();
}

// Boxes recorded and refused while Prometheus scrapes: it reads back exactly what was sent,
// and the station's own /metrics output passes promtool's check.
TEST(HostMonitoring, PrometheusScrapingAStation_ReadsTheBoxesRecordedAndRefused)
{
    TestDatabase db(TestDatabase::Content::Demo);
    const quint16 porta = portaLivre(), portaMetricas = portaLivre();
    ASSERT_NE(porta, 0);
    ASSERT_NE(portaMetricas, 0);
    linhaNaPorta(db, porta);
    QTemporaryDir dir;
    const QString alvo = QStringLiteral("127.0.0.1:%1").arg(portaMetricas);
    QProcessEnvironment env;
    env.insert(QStringLiteral("KORVA_METRICS_LISTEN"), alvo);
    QProcess host;
    ASSERT_TRUE(startStationHost(host, QStringLiteral(KORVA_HOST_BINARY), dir, db, 1, env));
    QTcpSocket controlador;
    ASSERT_TRUE(conectaControlador(host, controlador, porta)) << host.readAll().toStdString();

    Prometheus prometheus(dir, alvo);
    ASSERT_TRUE(prometheus.pronto()) << prometheus.saida().toStdString();

    // recorded boxes, and one box whose pre-label does not exist
    const int gravadas = 4;
    for (int n = 101; n < 101 + gravadas; ++n)
        ASSERT_TRUE(responde(controlador, leitura(n)).startsWith(QLatin1String("200")))
            << host.readAll().toStdString();
    const QString recusa = responde(controlador, leitura(999));
    ASSERT_TRUE(recusa.startsWith(QLatin1String("400: ERROR_"))) << recusa.toStdString();
    const QString codigo = recusa.mid(5, 10); // ERROR_nnnn

    const auto chega = [&](const QString &consulta, double esperado) {
        std::optional<double> v;
        waitUntil(
            [&] {
                v = prometheus.valor(consulta);
                return v && *v == esperado;
            },
            hostDeadlineMs);
        return v;
    };
    EXPECT_EQ(chega(QStringLiteral("korva_boxes_recorded_total"), gravadas), gravadas);
    EXPECT_EQ(chega(QStringLiteral("korva_boxes_refused_total{code=\"%1\"}").arg(codigo), 1), 1);
    EXPECT_EQ(chega(QStringLiteral("sum(korva_boxes_refused_total)"), 1), 1);
    // every recorded box was answered: one observation each, and the refused one
    EXPECT_EQ(chega(QStringLiteral("korva_answer_latency_seconds_count"), gravadas + 1),
              gravadas + 1);
    EXPECT_EQ(
        chega(QStringLiteral("korva_equipment_link_up{link=\"controlador:%1\"}").arg(porta), 1), 1);
    EXPECT_EQ(chega(QStringLiteral("up"), 1), 1);

    const std::optional<QByteArray> metricas =
        httpGet(QUrl(QStringLiteral("http://%1/metrics").arg(alvo)));
    ASSERT_TRUE(metricas.has_value());
    EXPECT_TRUE(metricas->contains("korva_station_info{version=")) << metricas->toStdString();
    QString saida;
    EXPECT_EQ(promtool({QStringLiteral("check"), QStringLiteral("metrics")}, *metricas, saida), 0)
        << saida.toStdString() << metricas->toStdString();

    host.terminate();
    EXPECT_TRUE(host.waitForFinished(20000));
}

// The test's end of NOTIFY_SOCKET: the messages the host sends to its service manager.
class NotifySocket
{
public:
    explicit NotifySocket(const QString &caminho) : m_caminho(caminho)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un endereco{};
        endereco.sun_family = AF_UNIX;
        const QByteArray nome = QFile::encodeName(caminho);
        if (m_fd < 0 || nome.size() >= qsizetype(sizeof endereco.sun_path))
            return;
        std::memcpy(endereco.sun_path, nome.constData(), size_t(nome.size()));
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&endereco), sizeof endereco) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool valido() const { return m_fd >= 0; }
    const QString &caminho() const { return m_caminho; }

    // The messages received since the last call.
    QList<QByteArray> recebidas()
    {
        QList<QByteArray> lista;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            lista.append(QByteArray(buffer, qsizetype(n)));
        }
        return lista;
    }

private:
    QString m_caminho;
    int m_fd = -1;
};

// Type=notify with a watchdog: READY once the line is started, then heartbeats; a reading
// thread hung on the database (a lock the box's transaction needs, held by the test) stops
// them, and they come back with the lock's release, when the box is recorded after all.
TEST(HostMonitoring, Watchdog_HeartbeatsStopWhileTheReadingThreadHangsAndComeBack)
{
    TestDatabase db(TestDatabase::Content::Demo);
    const quint16 porta = portaLivre();
    ASSERT_NE(porta, 0);
    linhaNaPorta(db, porta);
    QTemporaryDir dir;
    NotifySocket notify(dir.filePath(QStringLiteral("notify")));
    ASSERT_TRUE(notify.valido());
    QProcessEnvironment env;
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.caminho());
    const int periodoMs = 1000; // heartbeats every 500 ms
    env.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(periodoMs * 1000));
    QProcess host;
    ASSERT_TRUE(startStationHost(host, QStringLiteral(KORVA_HOST_BINARY), dir, db, 1, env));

    QList<QByteArray> mensagens;
    const auto recebe = [&] {
        mensagens += notify.recebidas();
        return host.state() != QProcess::Running;
    };
    const auto conta = [&](const QByteArray &m) {
        return std::count_if(mensagens.begin(), mensagens.end(),
                             [&](const QByteArray &x) { return x.startsWith(m); });
    };
    ASSERT_TRUE(waitUntil([&] { return recebe() || conta("WATCHDOG=1") >= 3; }, hostDeadlineMs))
        << host.readAll().toStdString();
    ASSERT_EQ(host.state(), QProcess::Running) << host.readAll().toStdString();
    EXPECT_EQ(conta("READY=1"), 1);
    EXPECT_TRUE(mensagens.first().startsWith("READY=1")) << "ready before any heartbeat";

    QTcpSocket controlador;
    ASSERT_TRUE(conectaControlador(host, controlador, porta)) << host.readAll().toStdString();

    // the test holds the table the box's rows go to; the box's transaction waits for it
    PGconn *trava = db.connect(true);
    PQclear(PQexec(trava, "BEGIN"));
    PGresult *r =
        PQexec(trava, "LOCK TABLE korva_pcp.producao_automatica IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(trava);
    PQclear(r);
    controlador.write(leitura(101));
    PGconn *observa = db.connect(true);
    const auto esperandoTrava = [&] {
        PGresult *q = PQexec(observa, "SELECT count(*) FROM pg_stat_activity"
                                      " WHERE wait_event_type = 'Lock'"
                                      "   AND pid <> pg_backend_pid()");
        const bool sim = PQresultStatus(q) == PGRES_TUPLES_OK && atoi(PQgetvalue(q, 0, 0)) > 0;
        PQclear(q);
        return sim;
    };
    EXPECT_TRUE(waitUntil([&] { return recebe() || esperandoTrava(); }, hostDeadlineMs));

    // the heartbeats stop: a silence of three periods comes
    QElapsedTimer silencio;
    silencio.start();
    const bool parou = waitUntil(
        [&] {
            const qsizetype antes = mensagens.size();
            if (recebe())
                return true;
            if (mensagens.size() != antes)
                silencio.restart();
            return silencio.elapsed() >= 3 * periodoMs;
        },
        hostDeadlineMs);
    EXPECT_TRUE(parou && host.state() == QProcess::Running) << "heartbeats went on";

    // released: the box is recorded and answered, and the heartbeats come back
    mensagens.clear();
    PQclear(PQexec(trava, "COMMIT"));
    PQfinish(trava);
    PQfinish(observa);
    QByteArray resposta;
    EXPECT_TRUE(waitUntil(
        [&] {
            controlador.waitForReadyRead(10);
            resposta += controlador.readAll();
            return recebe() || (resposta.startsWith("200") && conta("WATCHDOG=1") >= 2);
        },
        hostDeadlineMs))
        << resposta.toStdString();
    EXPECT_TRUE(resposta.startsWith("200")) << resposta.toStdString();
    EXPECT_GE(conta("WATCHDOG=1"), 2);

    host.terminate();
    EXPECT_TRUE(host.waitForFinished(20000));
    recebe();
    EXPECT_EQ(conta("STOPPING=1"), 1);
}

} // namespace
