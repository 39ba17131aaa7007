/*
 * Checks how a station's scale and reader settings get from the database rows to an open port. The
 * first tests load parameters from a header and its items; the next ones open, configure and close
 * ports with parameters built in memory, using pseudo-terminals and a local TCP server as devices.
 * The last one joins both halves: it looks for a transmitting scale among several ports and reads
 * back the port stored in the item's row. Warnings are compared through the fixture's m_avisos, so
 * an empty list there means that the operator was told nothing.
 */
#include "PerifericosFixture.h"

#include "PacketSplitter.h"
#include "RotinasPortas.h"
#include "TParametrizacaoPeriferico.h"

#include <QFile>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Has the caption and the separator that the fixture's presenter puts before each text, so an
// expected warning is this plus the message.
const QString Advertencia = QString::fromUtf8(".:: Advertência ::. | ");

// Each text goes through both conversions, whichever of the two it was meant for. Case does not
// matter, and a text that a conversion does not know falls to its last resort: "hardware" read as
// a parity gives ppEspaco, and "par" read as a flow control gives cfNenhum. An empty text does the
// same, which is what a NULL column turns into in the tests below.
TEST(ParidadeEFluxo, TheTextsOfTheTables_GiveTheirSettings)
{
    const struct
    {
        const char *texto;
        TParidadePeriferico paridade;
        TControleFluxo fluxo;
    } casos[] = {
        {"NENHUM", TParidadePeriferico::ppNenhum, TControleFluxo::cfNenhum},
        {"par", TParidadePeriferico::ppPar, TControleFluxo::cfNenhum},
        {"ímpar", TParidadePeriferico::ppImpar, TControleFluxo::cfNenhum},
        {"Marca", TParidadePeriferico::ppMarca, TControleFluxo::cfNenhum},
        {"ESPAÇO", TParidadePeriferico::ppEspaco, TControleFluxo::cfNenhum},
        {"", TParidadePeriferico::ppEspaco, TControleFluxo::cfNenhum},
        {"hardware", TParidadePeriferico::ppEspaco, TControleFluxo::cfHardware},
        {"Software", TParidadePeriferico::ppEspaco, TControleFluxo::cfSoftware},
    };
    for (const auto &caso : casos) {
        EXPECT_EQ(paridadeDoTexto(QString::fromUtf8(caso.texto)), caso.paridade) << caso.texto;
        EXPECT_EQ(controleFluxoDoTexto(QString::fromUtf8(caso.texto)), caso.fluxo) << caso.texto;
    }
}

using CarregaParametrizacao = PerifericosTest;

// These are the values a caller works with when nothing was found. They differ from those of a row
// full of NULLs: here stabilisation is 1 and the parity ppNenhum, while the next test gets 0 and
// ppEspaco.
TEST_F(CarregaParametrizacao, AStationWithoutRows_KeepsTheInitialValues)
{
    const TParametrizacaoPeriferico p =
        CarregaParametrizacaoPeriferico(1, QLatin1String(estacao), 0);
    EXPECT_FALSE(p.Parametrizado);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 1);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalancao, 1);
    EXPECT_EQ(p.TipoRotinaBalanca, QString());
    EXPECT_EQ(p.Paridade, TParidadePeriferico::ppNenhum);
    EXPECT_EQ(p.id_parametro_balanca_item.toDouble(), 0.0);
}

TEST_F(CarregaParametrizacao, AHeaderWithoutItems_GivesTheHeadersScale)
{
    // The NULLs are deliberate: each shows what an unfilled column gives once a row exists. No
    // item is written, so everything has to come from the header.
    cabecalho(QStringLiteral("balanca, porta, tamanho_string, numero_decimais, bits_segundos,"
                             " bits_parada, paridade, controle_fluxo, caracter_estab,"
                             " utiliza_estabilizacao_balanca"),
              QStringLiteral("'genérica', '/dev/ttyUSB0', 6, 3, 4800, NULL, NULL, NULL, 'ST',"
                             " NULL"));
    const TParametrizacaoPeriferico p =
        CarregaParametrizacaoPeriferico(1, QLatin1String(estacao), 0);
    EXPECT_TRUE(p.Parametrizado);
    EXPECT_EQ(p.Balanca, QString::fromUtf8("GENÉRICA"));
    // No model is linked to this header, and the routine comes out as "G"; with a model, as in the
    // next test, it is the model's own letter.
    EXPECT_EQ(p.TipoRotinaBalanca, QStringLiteral("G"));
    EXPECT_EQ(p.PortaComunicacao, QStringLiteral("/dev/ttyUSB0")); // a path is kept as written
    EXPECT_EQ(p.TamanhoString, 6);
    EXPECT_EQ(p.NumeroDecimais, 3);
    EXPECT_EQ(p.BitsSegundos, 4800);
    EXPECT_EQ(p.BitsParada, 0.0);
    EXPECT_EQ(p.Paridade, TParidadePeriferico::ppEspaco);
    EXPECT_EQ(p.ControleFluxo, TControleFluxo::cfNenhum);
    // The column holds 'ST', of which only the first character is kept.
    EXPECT_EQ(p.CaracterEstab, QStringLiteral("S"));
    EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 0); // a row was found: NULL reads as 0
    EXPECT_EQ(p.TamanhoBuffer, 0);
    EXPECT_TRUE(p.balancaComunicacao.isEmpty());
    EXPECT_EQ(p.id_parametro_balanca.toDouble(), 900.0);
}

// Two items hang from one header: 901 is marked as the default and 902 is linked to a model.
// Together they show the order in which a value is looked for: the item's own column first, then
// the header's where the item has NULL.
TEST_F(CarregaParametrizacao, TheItemOverridesTheHeader_AndTheModelNamesTheScale)
{
    cabecalho(QStringLiteral("balanca, porta, tamanho_string, bits_segundos, porta_leitor,"
                             " string_fim_leitor, bits_segundos_leitor, paridade_leitor,"
                             " terminal_sem_porta_serial, usa_spool_impressao_etiqueta"),
              QStringLiteral("'CABECALHO', 'ttyS0', 6, 9600, 'ttyS1', E'\\r', 9600, 'Par', 0,"
                             " 1"));
    // SetUp does not delete this model, so the insert has to put up with a row that is already
    // there.
    execute(QStringLiteral("INSERT INTO korva_pcp.balanca (id_balanca, nome_modelo_balanca,"
                           " rotina, forma_envio_peso) VALUES (900, 'modelo x', 'p', 3)"
                           " ON CONFLICT (id_balanca) DO NOTHING"));
    item(901, QStringLiteral("padrao, comunicacao, porta, tamanho_string, tamanho_buffer"),
         QStringLiteral("1, 'S', 'ttyUSB1', NULL, 17"));
    item(902,
         QStringLiteral("padrao, id_balanca, comunicacao, ip, ip_porta, protocolo_captura_peso,"
                        " bits_segundos, detectar_porta_serial"),
         QStringLiteral("0, 900, 'I', '127.0.0.1', 40000, 1, 19200, 1"));

    // Id 0 asks for no item in particular and gives 901, the one with padrao = 1.
    const TParametrizacaoPeriferico padrao =
        CarregaParametrizacaoPeriferico(1, QLatin1String(estacao), 0);
    EXPECT_EQ(padrao.id_parametro_balanca_item.toDouble(), 901.0);
    EXPECT_EQ(padrao.PortaComunicacao, QStringLiteral("ttyUSB1"));
    EXPECT_EQ(padrao.TamanhoString, 6); // NULL on the item: the header's
    EXPECT_EQ(padrao.TamanhoBuffer, 17);
    EXPECT_EQ(padrao.Balanca, QStringLiteral("CABECALHO"));
    EXPECT_EQ(padrao.TipoRotinaBalanca, QStringLiteral("G"));
    EXPECT_EQ(padrao.PortaComunicacaoLeitor, QStringLiteral("ttyS1"));
    EXPECT_EQ(padrao.StringFimLeitor, QStringLiteral("\r"));
    EXPECT_EQ(padrao.ParidadeLeitor, TParidadePeriferico::ppPar);
    EXPECT_TRUE(padrao.UsaSpoolImpressaoEtiqueta);

    const TParametrizacaoPeriferico outra =
        CarregaParametrizacaoPeriferico(1, QLatin1String(estacao), 902);
    // Item 902 is not the default, so it is reached only by its id. Name, routine and sending form
    // come from the linked model, the first two in upper case: 'modelo x' becomes "MODELO X" and
    // 'p' becomes "P".
    EXPECT_EQ(outra.id_parametro_balanca_item.toDouble(), 902.0);
    EXPECT_EQ(outra.Balanca, QStringLiteral("MODELO X"));
    EXPECT_EQ(outra.TipoRotinaBalanca, QStringLiteral("P"));
    EXPECT_EQ(outra.FormaEnvioPeso, 3);
    EXPECT_EQ(outra.balancaComunicacao, QStringLiteral("I"));
    EXPECT_EQ(outra.balancaIP, QStringLiteral("127.0.0.1"));
    // The low 16 bits are kept and read with a sign, so 40000 becomes -25536.
    EXPECT_EQ(outra.balancaIpPorta, qint16(40000 - 65536)); // 16 bits: 40000 does not fit
    EXPECT_EQ(outra.protocoloBalancaPrix, 1);
    EXPECT_EQ(outra.protocoloCapturaPeso, 1);
    EXPECT_EQ(outra.BitsSegundos, 19200);
    // Item 902 sets no port, so the header's ttyS0 stands.
    EXPECT_EQ(outra.PortaComunicacao, QStringLiteral("ttyS0"));
    EXPECT_EQ(outra.detectar_porta_serial, 1);

    // Neither another company nor an unknown item id falls back to the rows that do exist: 903 is
    // not answered with the default item or with the header alone.
    EXPECT_FALSE(CarregaParametrizacaoPeriferico(2, QLatin1String(estacao), 0).Parametrizado);
    EXPECT_FALSE(CarregaParametrizacaoPeriferico(1, QLatin1String(estacao), 903).Parametrizado);
}

// --- the port routines, on pseudo-terminals -------------------------------------------------

TParametrizacaoPeriferico parametrosSerie(const QString &porta)
{
    // Scale and reader get the same port and the same 9600, 8 and 1, so one set of parameters
    // serves both opening routines. Tests change single fields afterwards.
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.PortaComunicacao = porta;
    p.PortaComunicacaoLeitor = porta;
    p.BitsSegundos = p.BitsSegundosLeitor = 9600;
    p.BitsDados = p.BitsDadosLeitor = 8;
    p.BitsParada = p.BitsParadaLeitor = 1;
    return p;
}

using RotinasPortas = PerifericosTest;

// Each case opens a fresh pseudo-terminal, compares the port's settings with the table and then
// passes a frame through it, which shows that the port can also be read. Stop bits of 1 give
// OneStop, while 0 and 2 both give TwoStop. The rate 12345 is not taken over, so the port stays at
// the 9600 it had before.
TEST_F(RotinasPortas, TheScalesPort_IsConfiguredFromTheParameters)
{
    const struct
    {
        qint32 bits;
        double parada;
        TParidadePeriferico paridade;
        TControleFluxo fluxo;
        qint32 taxaEsperada;
        QSerialPort::StopBits paradaEsperada;
        QSerialPort::Parity paridadeEsperada;
        QSerialPort::FlowControl fluxoEsperado;
    } casos[] = {
        {4800, 1, TParidadePeriferico::ppNenhum, TControleFluxo::cfNenhum, 4800,
         QSerialPort::OneStop, QSerialPort::NoParity, QSerialPort::NoFlowControl},
        {19200, 0, TParidadePeriferico::ppEspaco, TControleFluxo::cfSoftware, 19200,
         QSerialPort::TwoStop, QSerialPort::SpaceParity, QSerialPort::SoftwareControl},
        {12345, 2, TParidadePeriferico::ppPar, TControleFluxo::cfHardware, 9600,
         QSerialPort::TwoStop, QSerialPort::EvenParity, QSerialPort::HardwareControl},
    };
    for (const auto &caso : casos) {
        PseudoTerminal pty;
        ASSERT_TRUE(pty.isValid());
        QSerialPort porta;
        // Set before opening so that the third case has a known rate to fall back on.
        porta.setBaudRate(9600);
        TParametrizacaoPeriferico p = parametrosSerie(pty.name());
        p.BitsSegundos = caso.bits;
        p.BitsParada = caso.parada;
        p.Paridade = caso.paridade;
        p.ControleFluxo = caso.fluxo;

        ASSERT_TRUE(AbrePortaBalanca(&porta, p)) << caso.bits;
        EXPECT_EQ(caminhoPortaSerial(porta.portName()), pty.name());
        EXPECT_EQ(porta.baudRate(), caso.taxaEsperada) << caso.bits;
        EXPECT_EQ(porta.stopBits(), caso.paradaEsperada) << caso.bits;
        EXPECT_EQ(porta.parity(), caso.paridadeEsperada) << caso.bits;
        EXPECT_EQ(porta.flowControl(), caso.fluxoEsperado) << caso.bits;
        // The literal is split because the digits after \x02 would otherwise be read as part of
        // the escape. The frame is 8 bytes long: the start byte, six digits and the end byte.
        ASSERT_TRUE(pty.write("\x02"
                              "001234\x03"));
        // The bytes arrive some time after the write, so the test waits for all 8 before it reads;
        // a single early read could return part of the frame.
        EXPECT_TRUE(waitUntil([&] { return porta.bytesAvailable() >= 8; }));
        EXPECT_EQ(porta.readAll(), QByteArray("\x02"
                                              "001234\x03"));
        FechaPorta(&porta);
    }
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
}

TEST_F(RotinasPortas, TheReadersPort_TakesOnlyItsRatesAndCutsPacketsAtItsStrings)
{
    PseudoTerminal pty;
    QSerialPort porta;
    // Differs both from the helper's 9600 and from the 115200 asked for, so the rate found after
    // opening tells which one was used.
    porta.setBaudRate(2400);
    PacketSplitter pacotes;
    TParametrizacaoPeriferico p = parametrosSerie(pty.name());
    p.BitsSegundosLeitor = 115200; // not a reader's rate: the port keeps its own
    p.StringInicioLeitor = QStringLiteral("<");
    p.StringFimLeitor = QStringLiteral(">");

    ASSERT_TRUE(AbrePortaLeitor(&porta, pacotes, p));
    EXPECT_EQ(porta.baudRate(), 2400);
    // Opening the reader's port also hands the parameters' start and end strings to the splitter,
    // so the caller does not set them apart.
    EXPECT_EQ(pacotes.startString(), QStringLiteral("<"));
    EXPECT_EQ(pacotes.stopString(), QStringLiteral(">"));
    FechaPorta(&porta);
}

TEST_F(RotinasPortas, AMissingPort_IsReportedAndNotOpened)
{
    QSerialPort balanca, leitor;
    PacketSplitter pacotes;
    const TParametrizacaoPeriferico p = parametrosSerie(QStringLiteral("/dev/korva-nao-existe"));

    EXPECT_FALSE(AbrePortaBalanca(&balanca, p));
    EXPECT_FALSE(AbrePortaLeitor(&leitor, pacotes, p));

    const QString aviso = Advertencia + QString::fromUtf8("Porta de Comunicação parametrizada "
                                                          "\"/dev/korva-nao-existe\" não existe "
                                                          "ou está indisponível.");
    // One warning for each call, with the same text for scale and reader. QStringList compares
    // order and count too, so a second warning from either call would fail here.
    EXPECT_EQ(m_avisos, (QStringList{aviso, aviso}));
    EXPECT_FALSE(balanca.isOpen());
}

// Closing an open port writes its settings to PORT.INI in the temporary folder, and the reader's
// routine reads them back when the station has no parameters. The scale's routine has no such
// fallback: it returns false without a warning.
TEST_F(RotinasPortas, AStationWithoutParameters_OpensItsScaleNever_ButItsReaderFromPortIni)
{
    PseudoTerminal pty;
    {
        // an open port leaves its settings in PORT.INI when it is closed
        QSerialPort porta;
        // The port is opened directly and not through the routines, so what the reader finds later
        // can only have been left by FechaPorta.
        porta.setPortName(pty.name());
        porta.setBaudRate(19200);
        ASSERT_TRUE(porta.open(QIODevice::ReadWrite));
        FechaPorta(&porta);
        EXPECT_FALSE(porta.isOpen());
    }
    EXPECT_TRUE(QFile::exists(DiretorioTemporario() + QStringLiteral("PORT.INI")));
    // Shows that the folder follows the TMPDIR set by the fixture; without that the test would
    // share PORT.INI with other programs on the machine.
    EXPECT_TRUE(DiretorioTemporario().startsWith(m_temp.path()));

    const TParametrizacaoPeriferico semParametros;
    QSerialPort balanca, leitor;
    PacketSplitter pacotes;
    EXPECT_FALSE(AbrePortaBalanca(&balanca, semParametros));
    EXPECT_FALSE(balanca.isOpen());
    EXPECT_TRUE(AbrePortaLeitor(&leitor, pacotes, semParametros));
    EXPECT_EQ(caminhoPortaSerial(leitor.portName()), pty.name());
    // A new QSerialPort starts at 9600, so 19200 shows that the rate came from the file.
    EXPECT_EQ(leitor.baudRate(), 19200);
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    FechaPorta(&leitor);
}

TEST_F(RotinasPortas, TheScalesSocket_ConnectsOrIsReported)
{
    QTcpServer balanca;
    // Port 0 lets the system choose a free one, so tests running side by side do not collide.
    ASSERT_TRUE(balanca.listen(QHostAddress::LocalHost, 0));
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.balancaIP = QStringLiteral("127.0.0.1");
    p.balancaIpPorta = qint16(balanca.serverPort()); // ephemeral ports may not fit 16 signed bits
    QTcpSocket socket;

    EXPECT_FALSE(AbrePortaBalanca(&socket, p)); // the connection is checked apart
    // A port above 32767 has turned negative in the 16-bit field and cannot be reached, so the
    // connection is checked only when the number survived.
    if (p.balancaIpPorta > 0) {
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    }
    FechaPorta(&socket);
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);

    // Whatever the first attempt reported is dropped, so the count below covers the missing
    // address alone.
    m_avisos.clear();
    p.balancaIP.clear();
    EXPECT_FALSE(AbrePortaBalanca(&socket, p));
    ASSERT_EQ(m_avisos.size(), 1);
    // Only the start is compared. The colon comes right after the quote because the address before
    // it is empty.
    EXPECT_TRUE(m_avisos[0].startsWith(
        Advertencia + QString::fromUtf8("Não foi possível abrir a porta de comunicação \":")))
        << m_avisos[0].toStdString();
}

// A plain QObject is neither a serial port nor a socket. Both routines refuse it by its type,
// before the port name matters, and give one warning each.
TEST_F(RotinasPortas, AnotherKindOfDevice_IsUnknown)
{
    QObject outro;
    PacketSplitter pacotes;
    EXPECT_FALSE(AbrePortaBalanca(&outro, parametrosSerie(QStringLiteral("ttyS0"))));
    EXPECT_FALSE(AbrePortaLeitor(&outro, pacotes, parametrosSerie(QStringLiteral("ttyS0"))));
    const QString aviso = Advertencia + QString::fromUtf8("Dispositivo desconhecido.\rEntre em "
                                                          "contato com o suporte técnico!");
    EXPECT_EQ(m_avisos, (QStringList{aviso, aviso}));
}

TEST_F(RotinasPortas, PortaSerialExiste_OpensTheDeviceAndLetsItGo)
{
    PseudoTerminal pty;
    EXPECT_TRUE(PortaSerialExiste(pty.name()));
    EXPECT_FALSE(PortaSerialExiste(QStringLiteral("/dev/korva-nao-existe")));
    EXPECT_FALSE(PortaSerialExiste(QString()));
    // A name without a leading slash is put under /dev, even when it has a folder in it, as
    // "pts/3" does; a full path stays as it is. This lets tests compare a port's short name with a
    // pseudo-terminal's path.
    EXPECT_EQ(caminhoPortaSerial(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(caminhoPortaSerial(QStringLiteral("pts/3")), QStringLiteral("/dev/pts/3"));
    EXPECT_EQ(caminhoPortaSerial(QStringLiteral("/tmp/korva-balanca")),
              QStringLiteral("/tmp/korva-balanca"));
}

// --- detection of the scale's port ------------------------------------------------------------

using DetectaPortaSerial = PerifericosTest;

// Three pseudo-terminals stand for the station's ports: number 0 is the configured one, 1 and 2
// are other candidates, and at most one of them transmits. In the second case 0 and 1 are silent,
// so the search goes on to 2, which is left open and written to the item's row. When no port
// transmits, the configured one is open again at the end and a single warning is given.
TEST_F(DetectaPortaSerial, TheScaleIsLookedForInOrder_AndAnotherPortIsStoredOnce)
{
    const char *const naoEncontrada = "Atenção! Balança não localizada! Verifique se a Balança "
                                      "está ligada e conectada na Estação de Trabalho!!";
    const struct
    {
        const char *nome;
        int detectar;
        int ondeEsta;     // 0 configured port, 1 or 2 the candidates, -1 nowhere
        int portaGravada; // -1: the item's port is left as it was
        int portaAberta;  // -1: the configured port, not read
        bool avisa;
    } casos[] = {
        {"on the configured port", 1, 0, -1, 0, false},
        {"on the second candidate", 1, 2, 2, 2, false},
        {"nowhere", 1, -1, -1, 0, true},
        {"detection off", 0, 2, -1, 0, false},
    };
    cabecalho();
    item(901, QStringLiteral("padrao, comunicacao, porta"), QStringLiteral("1, 'S', 'antiga'"));
    for (const auto &caso : casos) {
        // The cases share one row, so the old name is put back before each. Finding 'antiga'
        // afterwards proves that the row was not written.
        execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca_item SET porta = 'antiga'"));
        m_avisos.clear();
        PseudoTerminal ptys[3];
        if (caso.ondeEsta >= 0)
            ptys[caso.ondeEsta].transmiteContinuamente("\x02"
                                                       "001234\x03");
        TParametrizacaoPeriferico p = parametrosSerie(ptys[0].name());
        p.detectar_porta_serial = qint16(caso.detectar);
        // Tells the detection which item's row to update; it matches the item inserted above.
        p.id_parametro_balanca_item = 901.0;
        QSerialPort porta;
        ASSERT_TRUE(AbrePortaBalanca(&porta, p));

        // The configured port is also in the candidate list, in the middle, so the search has to
        // cope with meeting it again.
        DetectaPortaSerialBalanca(p, porta, nullptr,
                                  {ptys[1].name(), ptys[0].name(), ptys[2].name()});

        for (PseudoTerminal &pty : ptys)
            pty.pare();
        EXPECT_EQ(umValor("SELECT porta FROM korva_pcp.parametro_balanca_item"
                          " WHERE id_parametro_balanca_item = 901"),
                  caso.portaGravada < 0 ? QStringLiteral("antiga") : ptys[caso.portaGravada].name())
            << caso.nome;
        EXPECT_TRUE(porta.isOpen()) << caso.nome;
        // With detection off the scale transmits on port 2, yet port 0 must still be the open one:
        // nothing was searched.
        EXPECT_EQ(caminhoPortaSerial(porta.portName()), ptys[caso.portaAberta].name()) << caso.nome;
        EXPECT_EQ(m_avisos, caso.avisa ? QStringList{Advertencia + QString::fromUtf8(naoEncontrada)}
                                       : QStringList{})
            << caso.nome;
        porta.close();
    }
}

} // namespace
