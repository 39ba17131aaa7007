// The station as the plant runs it: the host program with --line and --start, and the
// line's controller connecting to it.
#include "CodePage1252.h"
#include "ControllerServer.h"
#include "PlcSimulator.h"
#include "PseudoTerminal.h"
#include "StationHost.h"
#include "TestDatabase.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/types.h>

namespace {

// The host starts a process, connects and loads its screen: give it time.
constexpr int hostDeadlineMs = 20000;

// The host on `db` as the demo's unattended station, started on `linha` with --start.
void iniciaHost(QProcess &host, const QTemporaryDir &dir, const TestDatabase &db, int linha)
{
    // The assertion needs a function returning void, and its failure leaves only this helper: the
    // calling test is marked failed but goes on to its next step.
    ASSERT_TRUE(startStationHost(host, QStringLiteral(KORVA_HOST_BINARY), dir, db, linha));
}

// Gives a port number the test can write into the database before the station starts, or 0 when
// none could be had, which the callers assert against.
quint16 portaLivre()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // station to listen on.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool conectaControlador(QProcess &host, QTcpSocket &controlador, quint16 porta)
{
    return conectaControladorAoHost(host, controlador, porta, hostDeadlineMs);
}

// Boxes recorded whose reading (string_plc) is `leitura`; -1 when the count failed.
long long caixas(const TestDatabase &db, const QByteArray &leitura)
{
    // Opens and closes a connection of its own at each call, so callers that poll space their
    // calls out or accept that cost.
    PGconn *conn = db.connect(true);
    const char *valores[] = {leitura.constData()};
    // The reading travels as parameter $1, so it needs no quoting. Rows without an id_lote_entrada
    // are left out: a repeated read that leaves an error row does not raise the count.
    PGresult *r = PQexecParams(conn,
                               "SELECT count(*) FROM korva_pcp.producao_automatica"
                               " WHERE id_lote_entrada IS NOT NULL AND string_plc = $1",
                               1, nullptr, valores, nullptr, nullptr, 0);
    // -1 is kept apart from 0 so that a loop waiting for "not 0" ends on a failed query, and the
    // later comparison with 1 then reports it.
    const long long n =
        PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong() : -1;
    PQclear(r);
    PQfinish(conn);
    return n;
}

TEST(HostStation, StartedFromTheCommandLine_ItAnswersTheControllerAndRunsUntilKilled)
{
    TestDatabase db(TestDatabase::Content::Demo);
    const quint16 porta = portaLivre();
    ASSERT_NE(porta, 0);
    // The port has to be in the line's row before the host starts, because the test connects to
    // this number afterwards.
    db.execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1"
                              " WHERE id_linha_producao = 1")
                   .arg(porta));
    QTemporaryDir dir;
    QProcess host;
    iniciaHost(host, dir, db, 1);

    // the controller connects as soon as the station listens
    QTcpSocket controlador;
    QByteArray recebido;
    // An answer may arrive in pieces, so they are gathered here and compared once enough bytes
    // have come.
    QObject::connect(&controlador, &QTcpSocket::readyRead, &controlador,
                     [&] { recebido += controlador.readAll(); });
    ASSERT_TRUE(conectaControlador(host, controlador, porta)) << host.readAll().toStdString();

    // The reading is 000001001, then pre-label 1000000101, then R1002%, then the weight 20300g,
    // which is 20.3 kg.
    controlador.write("0000010011000000101R1002%20300g");
    // The answer is compared in Windows-1252, where ç and ã take one byte each: 17 bytes here,
    // against 19 in UTF-8. Comparing with the UTF-8 text would fail.
    const QByteArray ok = toWindows1252(QString::fromUtf8("200: Transação OK"));
    // Waits on the length alone; a wrong answer of the same length or longer also ends the wait
    // and is shown by the comparison below.
    EXPECT_TRUE(waitUntil([&] { return recebido.size() >= ok.size(); }, hostDeadlineMs));
    EXPECT_EQ(recebido, ok);

    EXPECT_EQ(host.state(), QProcess::Running); // it keeps running
    host.terminate();
    EXPECT_TRUE(host.waitForFinished(20000));
}

// A station whose label did not reach its printer (the printer's port could not be opened;
// a station killed before the label was sent is the same case) owes it. Started again, the
// station says so and prints nothing by itself; the controller, which never heard the answer,
// presents the box again: its label is printed then, and the box answered, once.
TEST(HostStation, ALabelThatDidNotReachThePrinter_IsPrintedWhenItsBoxIsPresentedAgain)
{
    TestDatabase db(TestDatabase::Content::Demo);
    const quint16 porta = portaLivre();
    ASSERT_NE(porta, 0);
    QTemporaryDir dir;
    // The folder is deliberately not created yet: with no folder the file standing for the
    // printer's port cannot be opened, so the first station's label fails.
    const QString pastaImpressora = dir.filePath(QStringLiteral("impressora"));
    const QString impressora = pastaImpressora + QStringLiteral("/LPT1"); // not there yet
    // The two arg calls fill the markers in order: the port takes %1, and as its digits bring no
    // new marker, the path takes %2.
    db.execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1"
                              " WHERE id_linha_producao = 1;"
                              " UPDATE korva_pcp.parametro_balanca SET porta_impressora_1 = '%2'"
                              " WHERE estacao = 'ESTACAO01' AND codigo_empresa = 1")
                   .arg(porta)
                   .arg(impressora));
    // This connection stays open across both runs of the host, so the same queries can compare the
    // database before and after the restart.
    PGconn *conn = db.connect(true);
    // Gives the first column of the first row as a number, or -1 when the query failed, a value
    // that none of the expectations accept.
    const auto numero = [conn](const char *sql) {
        PGresult *r = PQexec(conn, sql);
        const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return n;
    };
    // Counts the whole table, without a filter on the box. Over the test it must read 1 after the
    // failed label, 1 after the restart and 0 once the box is presented again.
    const auto devidas = [&] { return numero("SELECT count(*) FROM korva_pcp.etiqueta_devida"); };

    QProcess host;
    iniciaHost(host, dir, db, 1);
    QTcpSocket controlador;
    ASSERT_TRUE(conectaControlador(host, controlador, porta)) << host.readAll().toStdString();
    const QByteArray leitura = "0000010011000000101R1002%20300g";
    controlador.write(leitura);
    const QByteArray ok = toWindows1252(QString::fromUtf8("200: Transação OK"));
    // the answer comes once the label job has ended
    EXPECT_TRUE(waitUntil(
        [&] {
            // No slot reads this socket, so the bytes stay in its buffer and bytesAvailable grows
            // until the whole answer is there for readAll.
            controlador.waitForReadyRead(10);
            return controlador.bytesAvailable() >= ok.size();
        },
        hostDeadlineMs));
    // The controller gets its 200 although the label failed: the box is recorded, and the label is
    // kept as a row of etiqueta_devida.
    EXPECT_EQ(controlador.readAll(), ok);
    EXPECT_EQ(devidas(), 1);

    // kill leaves the station no chance to run its end steps, so the owed label has to be in the
    // database already to survive.
    host.kill();
    ASSERT_TRUE(host.waitForFinished(20000));
    // From here on the printer's file can be created. It must happen before the second start, so
    // that a station printing by itself would leave a file for the check below to find.
    ASSERT_TRUE(QDir().mkpath(pastaImpressora));
    QProcess deNovo;
    iniciaHost(deNovo, dir, db, 1);
    // The first socket belonged to the killed host; the second station needs a new connection on
    // the same port.
    QTcpSocket deNovoControlador;
    ASSERT_TRUE(conectaControlador(deNovo, deNovoControlador, porta))
        << deNovo.readAll().toStdString();
    QByteArray saida;
    EXPECT_TRUE(waitUntil(
        [&] {
            // The output is accumulated, since the text looked for could be split between two
            // reads.
            saida += deNovo.readAll();
            return saida.contains("Etiquetas devidas: 1");
        },
        hostDeadlineMs))
        << saida.toStdString();
    // Checked after the station has reported the owed label and before the box is presented, the
    // interval in which an unasked print would show.
    EXPECT_FALSE(QFile::exists(impressora)) << "nothing printed by surprise";
    EXPECT_EQ(devidas(), 1);

    // Exactly the bytes of the first run, so the station has to recognise a box it has already
    // recorded.
    deNovoControlador.write(leitura);
    EXPECT_TRUE(waitUntil(
        [&] {
            deNovoControlador.waitForReadyRead(10);
            return deNovoControlador.bytesAvailable() >= ok.size();
        },
        hostDeadlineMs));
    EXPECT_EQ(deNovoControlador.readAll(), ok);
    EXPECT_EQ(devidas(), 0);
    // There is no condition on id_lote_entrada here, unlike in caixas, so an error row for this
    // pre-label would raise the count to 2.
    EXPECT_EQ(numero("SELECT count(*) FROM korva_pcp.producao_automatica"
                     " WHERE id_pre_etiqueta = 1000000101"),
              1)
        << "no second box, no error row";
    // The printer's port is an ordinary file in this test, so what was sent to it can be read
    // back.
    QFile etiqueta(impressora);
    ASSERT_TRUE(etiqueta.open(QIODevice::ReadOnly));
    // The box number is given when the box is recorded, so the test looks it up instead of
    // expecting a fixed one.
    PGresult *r = PQexec(conn, "SELECT numero_caixa FROM korva_pcp.lote_entrada le"
                               " JOIN korva_pcp.producao_automatica pa"
                               "   ON pa.id_lote_entrada = le.id_lote_entrada"
                               " WHERE pa.id_pre_etiqueta = 1000000101");
    // Guards the read of row 0 below, and two rows would mean the box was recorded twice.
    ASSERT_EQ(PQntuples(r), 1);
    // The QByteArray takes a copy of the value, which PQclear frees on the next line.
    const QByteArray numeroCaixa = PQgetvalue(r, 0, 0);
    PQclear(r);
    PQfinish(conn);
    EXPECT_TRUE(etiqueta.readAll().contains(numeroCaixa));

    deNovo.terminate();
    EXPECT_TRUE(deNovo.waitForFinished(20000));
}

// Demo line 3: the station reads a barcode reader and a scale on serial ports, here
// pseudo-terminals named in the demo station's rows.
TEST(HostStation, OnASerialLine_ACodeFromTheReaderAndTheScalesWeightMakeABox)
{
    TestDatabase db(TestDatabase::Content::Demo);
    PseudoTerminal leitor, balanca;
    ASSERT_TRUE(leitor.isValid() && balanca.isValid());
    // Both names are given to one arg call, which replaces the markers in a single pass, so a
    // percent sign in the first name could not be taken for a marker.
    db.execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET porta_leitor = '%1'"
                              " WHERE id_parametro_balanca = 2;"
                              " UPDATE korva_pcp.parametro_balanca_item SET porta = '%2'"
                              " WHERE id_parametro_balanca_item = 2;"
                              " UPDATE korva_pcp.linha_producao SET timeout_pesagem = 300"
                              " WHERE id_linha_producao = 3")
                   .arg(leitor.name(), balanca.name()));
    QTemporaryDir dir;
    QProcess host;
    iniciaHost(host, dir, db, 3);
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, \x02
    // would swallow 020300. The frame is STX, the weight, ETX, and it is repeated so that a weight
    // is at hand whenever the station reads.
    balanca.transmiteContinuamente("\x02"
                                   "020300\x03");

    // Until the station has opened the reader, what is written there is dropped: the code
    // is written again each second (a second read of a recorded box is only an error row).
    const QByteArray codigo = "000002001"
                              "3000000104"
                              "R1002%";
    // The row expected is the code joined with the scale's weight: 020300 in the frame becomes
    // 20300g, giving 0000020013000000104R1002%20300g.
    const auto caixasGravadas = [&] { return caixas(db, codigo + "20300g"); };
    // A deadline of 0 has already expired, so the first pass of the loop both writes and counts at
    // once.
    QDeadlineTimer proximaEscrita(0);
    QDeadlineTimer proximaConsulta(0);
    // Has three times the usual deadline, 60 seconds, because the host's start, the opening of the
    // ports and the weighing all fall into this one wait.
    const bool gravada = waitUntil(
        [&] {
            // Ends the wait early when the host has died. The result is then true as well, which
            // is why the assertion below checks the state again.
            if (host.state() != QProcess::Running)
                return true;
            if (proximaEscrita.hasExpired()) {
                // The carriage return ends the code on the wire and is not part of the reading
                // that is counted.
                leitor.write(codigo + "\r");
                proximaEscrita.setRemainingTime(1000);
            }
            // Counting opens a database connection, so it is done at most every 250 ms and not at
            // each pass.
            if (!proximaConsulta.hasExpired())
                return false;
            proximaConsulta.setRemainingTime(250);
            return caixasGravadas() != 0;
        },
        3 * hostDeadlineMs);
    // Stopped before the assertion, which may leave the test, so the scale is stopped on either
    // outcome.
    balanca.pare();
    ASSERT_TRUE(gravada && host.state() == QProcess::Running) << host.readAll().toStdString();
    // The code may have been written several times by now; still one box must stand.
    EXPECT_EQ(caixasGravadas(), 1);

    host.terminate();
    EXPECT_TRUE(host.waitForFinished(20000));
}

TEST(HostStation, OnTheAplipackLine_ItRecordsABoxFromTheControllersMessage)
{
    TestDatabase db(TestDatabase::Content::Demo);
    ControllerServer controlador;
    // Listening comes first, because the port written into the line's row is known only from then
    // on.
    ASSERT_TRUE(controlador.listen());
    db.execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1"
                              " WHERE id_linha_producao = 2")
                   .arg(controlador.port()));
    QTemporaryDir dir;
    QProcess host;
    iniciaHost(host, dir, db, 2);

    // the station connects to the controller once it has started
    const bool conectado =
        waitUntil([&] { return host.state() != QProcess::Running || controlador.isConnected(); },
                  hostDeadlineMs);
    ASSERT_TRUE(conectado && host.state() == QProcess::Running) << host.readAll().toStdString();

    // The message gives the weight as 20.30, while the row expected below holds 20300g: the
    // station builds its usual form of reading from the controller's text.
    controlador.send("01A200101 001001002 20.30\r\n");

    PGconn *conn = db.connect();
    // The inner join leaves out rows that have no lote_entrada. A failed query gives -1, which is
    // not 1, so the wait goes on to its deadline and the test fails.
    const auto caixas = [conn] {
        PGresult *r = PQexec(conn, "SELECT count(*) FROM korva_pcp.producao_automatica pa"
                                   " JOIN korva_pcp.lote_entrada le"
                                   "   ON le.id_lote_entrada = pa.id_lote_entrada"
                                   " WHERE pa.id_pre_etiqueta = 2000000101"
                                   "   AND pa.string_plc = '0000010012000000101R1002%20300g'");
        const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return caixas() == 1; }, hostDeadlineMs))
        << host.readAll().toStdString();
    PQfinish(conn);

    EXPECT_EQ(host.state(), QProcess::Running);
    host.terminate();
    EXPECT_TRUE(host.waitForFinished(20000));
}

// The simulator feeds two boxes, and the test compares the recorded readings with that same list.
TEST(HostStation, OnThePlcLine_ItRecordsTheBoxesThePlcFeeds)
{
    TestDatabase db(TestDatabase::Content::Demo);
    // Keep this list in ascending order: the query sorts its rows by string_plc, and the two lists
    // are compared element by element.
    const QStringList caixas = {QStringLiteral("0000010014000000101R1002%20300g"),
                                QStringLiteral("0000010024000000121R1003%24100g")};
    // The simulator must be running before the update, which writes its endpoint into the
    // station's row.
    PlcSimulator plc(caixas);
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    db.execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET plc_tag_server = '%1'"
                              " WHERE estacao = 'ESTACAO01' AND codigo_empresa = 1")
                   .arg(QString::fromLatin1(plc.endpoint())));
    QTemporaryDir dir;
    QProcess host;
    iniciaHost(host, dir, db, 4);

    // the PLC sees a box taken before the station records it: wait for the rows
    PGconn *conn = db.connect();
    const auto gravadas = [conn] {
        PGresult *r = PQexec(conn, "SELECT string_plc FROM korva_pcp.producao_automatica pa"
                                   " JOIN korva_pcp.lote_entrada le"
                                   "   ON le.id_lote_entrada = pa.id_lote_entrada"
                                   " WHERE pa.id_linha_producao = 4 ORDER BY 1");
        QStringList linhas;
        // A failed query skips the loop and gives an empty list, so the caller keeps polling.
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
            linhas << QString::fromLatin1(PQgetvalue(r, i, 0));
        PQclear(r);
        return linhas;
    };
    // The test is for at least two rows, not exactly two, so a surplus row ends the wait and is
    // shown by the comparison that follows.
    EXPECT_TRUE(waitUntil([&] { return gravadas().size() >= caixas.size(); }, hostDeadlineMs))
        << host.readAll().toStdString();
    EXPECT_EQ(gravadas(), caixas);
    PQfinish(conn);

    EXPECT_EQ(host.state(), QProcess::Running);
    host.terminate();
    EXPECT_TRUE(host.waitForFinished(20000));
}

// --- unattended: equipment that comes later, and the stop signals ----------------------

// A station nobody watches, whose equipment may not be there when it starts: it tries again
// every 200 ms, and its temporary files go to a folder of the test's own.
class UnattendedStation : public ::testing::Test
{
protected:
    // Call it after the line's rows have been set in m_db, and check equipment with disse
    // afterwards. The temporary folder is made first because the host is pointed to it by TMPDIR.
    void inicia(int linha)
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(pastaTemporaria()));
        QProcessEnvironment ambiente;
        ambiente.insert(QStringLiteral("KORVA_EQUIPMENT_RETRY_MS"), QStringLiteral("200"));
        ambiente.insert(QStringLiteral("TMPDIR"), pastaTemporaria());
        ASSERT_TRUE(startStationHost(m_host, QStringLiteral(KORVA_HOST_BINARY), m_dir, m_db, linha,
                                     ambiente));
    }

    QString pastaTemporaria() const { return m_dir.filePath(QStringLiteral("tmp")); }

    // True once the host's output (the monitor's warnings of an unattended station) has
    // said `texto`; false when it ended first or did not say it in time.
    bool disse(const QString &texto)
    {
        // m_saida keeps what has been read so far, so a text said before the call counts too, and
        // several texts can be asked for in any order. The wait also ends when the host does,
        // hence the second look at the text.
        return waitUntil(
                   [&] {
                       m_host.waitForReadyRead(10);
                       m_saida += QString::fromLocal8Bit(m_host.readAll());
                       return m_saida.contains(texto) || m_host.state() != QProcess::Running;
                   },
                   hostDeadlineMs) &&
               m_saida.contains(texto);
    }

    std::string saida()
    {
        // Fetches what is still unread, so a failure message carries the host's output up to that
        // moment. As a streamed operand it runs only when the assertion fails.
        m_saida += QString::fromLocal8Bit(m_host.readAll());
        return m_saida.toStdString();
    }

    // The global qualifier is needed: inside the class the plain name finds this method and hides
    // the function.
    long long caixas(const QString &leitura) { return ::caixas(m_db, leitura.toLatin1()); }

    // The signal ends the station through its stop: exit code 0, its temporary files gone.
    void paraCom(int sinal)
    {
        // Asserted first, so that a station which had already ended is not taken for one stopped
        // by the signal.
        ASSERT_EQ(m_host.state(), QProcess::Running) << saida();
        // QProcess itself offers only SIGTERM and SIGKILL; the system call lets the tests send
        // SIGINT and SIGHUP as well.
        ASSERT_EQ(::kill(pid_t(m_host.processId()), sinal), 0);
        ASSERT_TRUE(m_host.waitForFinished(10000)) << saida();
        // A process ended by a signal's default action counts as a crash exit, so NormalExit shows
        // that the station caught the signal and left by itself.
        EXPECT_EQ(m_host.exitStatus(), QProcess::NormalExit) << saida();
        EXPECT_EQ(m_host.exitCode(), 0) << saida();
        EXPECT_TRUE(QDir(pastaTemporaria())
                        .entryList({QStringLiteral("korva-offscreen-*")}, QDir::Files)
                        .isEmpty());
    }

    // Members are destroyed in reverse order: m_host goes before m_dir and m_db, and a host still
    // running after a failed test is killed by its QProcess before its folder and database object
    // go.
    TestDatabase m_db{TestDatabase::Content::Demo};
    QTemporaryDir m_dir;
    QProcess m_host;
    QString m_saida;
};

TEST_F(UnattendedStation, ATorfresmaPortTakenAtTheStart_IsListenedOnOnceFree)
{
    QTcpServer ocupante;
    // Holds the port on all interfaces before the station starts, so the station's own attempt to
    // listen must fail at first.
    ASSERT_TRUE(ocupante.listen(QHostAddress::Any, 0));
    const quint16 porta = ocupante.serverPort();
    m_db.execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1"
                                " WHERE id_linha_producao = 1")
                     .arg(porta));
    inicia(1);

    EXPECT_TRUE(disse(QStringLiteral("Aguardando equipamento: porta %1 do controlador").arg(porta)))
        << saida();
    // Must come before the controller connects, or the connection would reach this server and not
    // the station.
    ocupante.close();

    QTcpSocket controlador;
    QByteArray recebido;
    QObject::connect(&controlador, &QTcpSocket::readyRead, &controlador,
                     [&] { recebido += controlador.readAll(); });
    ASSERT_TRUE(conectaControlador(m_host, controlador, porta)) << saida();
    controlador.write("0000010011000000101R1002%20300g");
    const QByteArray ok = toWindows1252(QString::fromUtf8("200: Transação OK"));
    EXPECT_TRUE(waitUntil([&] { return recebido.size() >= ok.size(); }, hostDeadlineMs));
    EXPECT_EQ(recebido, ok) << saida();
    EXPECT_EQ(caixas(QStringLiteral("0000010011000000101R1002%20300g")), 1);

    paraCom(SIGTERM);
    // the listener went with the station's end steps
    QTcpServer depois;
    // Binding the same port succeeds only if the stopped station no longer holds it.
    EXPECT_TRUE(depois.listen(QHostAddress::Any, porta));
}

TEST_F(UnattendedStation, AnAplipackControllerNotListeningAtTheStart_IsConnectedToOnceUp)
{
    ControllerServer controlador;
    // Listens briefly just to obtain a port, then stops, so the station's first attempts find
    // nobody there. Listening again on the same number later matches the row already written.
    ASSERT_TRUE(controlador.listen());
    const quint16 porta = controlador.port();
    controlador.stopListening();
    m_db.execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1"
                                " WHERE id_linha_producao = 2")
                     .arg(porta));
    inicia(2);

    // The message is checked in two parts because the address between them is left open. The
    // second call searches the whole output so far, including what the first one read.
    EXPECT_TRUE(disse(QStringLiteral("Aguardando equipamento: controlador ")) &&
                disse(QStringLiteral(":%1").arg(porta)))
        << saida();
    ASSERT_TRUE(controlador.listen(porta));
    ASSERT_TRUE(waitUntil([&] { return controlador.isConnected(); }, hostDeadlineMs)) << saida();
    controlador.send("01A200101 001001002 20.30\r\n");
    EXPECT_TRUE(
        waitUntil([&] { return caixas(QStringLiteral("0000010012000000101R1002%20300g")) == 1; },
                  hostDeadlineMs))
        << saida();

    paraCom(SIGINT);
}

TEST_F(UnattendedStation, AReaderPortMissingAtTheStart_IsOpenedOnceItIsThere)
{
    PseudoTerminal leitor, balanca;
    ASSERT_TRUE(leitor.isValid() && balanca.isValid());
    // the reader's device is plugged in later: its name is a link made then
    const QString portaLeitor = m_dir.filePath(QStringLiteral("leitor"));
    // The row names the link, not the pseudo-terminal, so the configured port does not exist until
    // the link is made.
    m_db.execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET porta_leitor = '%1'"
                                " WHERE id_parametro_balanca = 2;"
                                " UPDATE korva_pcp.parametro_balanca_item SET porta = '%2'"
                                " WHERE id_parametro_balanca_item = 2;"
                                " UPDATE korva_pcp.linha_producao SET timeout_pesagem = 300"
                                " WHERE id_linha_producao = 3")
                     .arg(portaLeitor, balanca.name()));
    inicia(3);

    EXPECT_TRUE(disse(QStringLiteral("Aguardando equipamento: leitor na porta ") + portaLeitor))
        << saida();
    // The link points to the terminal's device; the station finds it under the configured name at
    // a later attempt.
    ASSERT_TRUE(QFile::link(leitor.name(), portaLeitor));
    EXPECT_TRUE(disse(QStringLiteral("Equipamento disponível"))) << saida();
    balanca.transmiteContinuamente("\x02"
                                   "020300\x03");
    const QString leitura = QStringLiteral("0000020013000000104R1002%20300g");
    QDeadlineTimer proximaEscrita(0);
    const bool gravada = waitUntil(
        [&] {
            if (m_host.state() != QProcess::Running)
                return true;
            if (!proximaEscrita.hasExpired())
                return false;
            // what comes before the station takes it is dropped: written again each second
            leitor.write("0000020013000000104R1002%\r");
            proximaEscrita.setRemainingTime(1000);
            // The count follows the write at once, so it normally sees the box of an earlier
            // write, one second later. A failed count also ends the wait, and the exact comparison
            // below settles it.
            return caixas(leitura) != 0;
        },
        3 * hostDeadlineMs);
    balanca.pare();
    ASSERT_TRUE(gravada) << saida();
    EXPECT_EQ(caixas(leitura), 1);

    paraCom(SIGHUP);
}

TEST_F(UnattendedStation, APlcNotAnsweringAtTheStart_IsReachedOnceUp_AndLeftNotReadyAtTheStop)
{
    // Started once so that its endpoint is known, then killed. The row keeps that endpoint, and
    // the restarted simulator is expected to be found there.
    PlcSimulator plc;
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    plc.kill(); // switched off when the station starts
    m_db.execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET plc_tag_server = '%1'"
                                " WHERE estacao = 'ESTACAO01' AND codigo_empresa = 1")
                     .arg(QString::fromLatin1(plc.endpoint())));
    inicia(4);

    EXPECT_TRUE(disse(QStringLiteral("Aguardando equipamento: PLC sem resposta no servidor OPC ") +
                      QString::fromLatin1(plc.endpoint())))
        << saida();
    ASSERT_TRUE(plc.restart()) << plc.errors().toStdString();
    const QString caixa = QStringLiteral("0000010014000000101R1002%20300g");
    plc.queueBox(caixa);
    EXPECT_TRUE(waitUntil([&] { return caixas(caixa) == 1; }, hostDeadlineMs)) << saida();
    // ready for the next box
    EXPECT_TRUE(waitUntil([&] { return plc.word(QStringLiteral("DSR")) == "1"; }, hostDeadlineMs));

    paraCom(SIGTERM);
    // Read from the simulator, which is still running, after the host has exited, so the word must
    // have been written during the station's stop.
    EXPECT_EQ(plc.word(QStringLiteral("DSR")), QStringLiteral("0"));
}

} // namespace
