// Printer routes: raw jobs on a queue chosen by name, text jobs on the current queue,
// devices and files; print files through the label job's routines.
#include "CodePage1252.h"
#include "EtiquetaZPL.h"
#include "ImpressaoFixture.h"
#include "KorvaError.h"

#include <QProcess>

namespace {

QString erroAoEnviar(const QString &texto, const QString &porta)
{
    try {
        EnviaTextoImpressora(texto, porta);
        return {};
    } catch (const KorvaError &e) {
        return e.message();
    }
}

void grava(const QString &caminho, const QByteArray &bytes)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST_F(Impressao, GenericInAnyCase_SendsARawJobToTheFirstQueueHoldingGeneric)
{
    const QString zpl = QStringLiteral("^XA^FDPeça nº 1^FS^XZ");
    EXPECT_EQ(erroAoEnviar(zpl, QStringLiteral("generic")), QString());
    // a raw job carries the text alone, in UTF-8
    EXPECT_EQ(recebidos(*s_generico, 1), QByteArrayList{zpl.toUtf8()});
    EXPECT_TRUE(nadaRecebido(*s_rotulo));
    // the queue it chose is the current one from now on
    EXPECT_EQ(PrintServer::currentPrinter(), s_generico->nome);
}

// The label of a recorded box must not pass for printed: its mark stays, and it is printed again.
TEST_F(Impressao, GenericOnAQueueThatRefusesJobs_IsAFailure_NotASilentLoss)
{
    const auto fila = [](const char *comando) {
        QProcess p;
        p.start(QString::fromLatin1(comando), {s_generico->nome});
        return p.waitForFinished(20000) && p.exitCode() == 0;
    };
    ASSERT_TRUE(fila("cupsreject"));
    const QString erro = erroAoEnviar(QStringLiteral("^XA^XZ"), QStringLiteral("GENERIC"));
    ASSERT_TRUE(fila("cupsaccept"));
    EXPECT_TRUE(erro.startsWith(QStringLiteral("Problemas ao enviar dados para a impressora ") +
                                s_generico->nome))
        << erro.toStdString();
    EXPECT_TRUE(nadaRecebido(*s_generico));
}

TEST_F(Impressao, Tsprn_SendsATextJobToTheCurrentQueue)
{
    EXPECT_EQ(erroAoEnviar(QStringLiteral("linha 1"), QStringLiteral("TSPRN")), QString());
    EXPECT_EQ(recebidos(*s_atual, 1), QByteArrayList{"linha 1\r\n"});
}

TEST_F(Impressao, AnyOtherPort_IsADeviceOrFileWrittenInUtf8)
{
    const QString porta = arquivo("LPT1");
    EXPECT_EQ(erroAoEnviar(QStringLiteral("^FDAçúcar^FS"), porta), QString());
    EXPECT_EQ(conteudo(porta), QByteArray("^FDA\xc3\xa7\xc3\xba"
                                          "car^FS\r\n"));
    // mixed-case Tsprn and direct text to PRN are names of files like any other
    const QString antes = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(arquivo("")));
    EXPECT_EQ(erroAoEnviar(QStringLiteral("a"), QStringLiteral("Tsprn")), QString());
    EXPECT_EQ(erroAoEnviar(QStringLiteral("b"), QStringLiteral("PRN")), QString());
    QDir::setCurrent(antes);
    EXPECT_EQ(conteudo(arquivo("Tsprn")), QByteArray("a\r\n"));
    EXPECT_EQ(conteudo(arquivo("PRN")), QByteArray("b\r\n"));
    EXPECT_TRUE(nadaRecebido(*s_atual));
}

TEST_F(Impressao, BlankText_SendsNothing)
{
    const QString porta = arquivo("LPT1");
    EXPECT_EQ(erroAoEnviar(QStringLiteral(" \r\n "), porta), QString());
    EXPECT_FALSE(QFile::exists(porta));
}

TEST_F(Impressao, APortThatCannotBeOpened_SaysWhich)
{
    const QString porta = arquivo("sem/pasta");
    EXPECT_EQ(erroAoEnviar(QStringLiteral("x"), porta),
              QStringLiteral("Problemas ao abrir a porta ") + porta +
                  QStringLiteral(" da impressora !"));
}

TEST_F(Impressao, PrintFiles_GoToTheirPortAsTheyCame)
{
    TGeraEtiquetaTesteira job(TEtiqueta(), false);
    const QString impresso = arquivo("etiqueta_1");
    grava(impresso, toWindows1252(QStringLiteral("PROD  1001\r\nAçúcar\r\n")));

    // no file: failed, and no message
    EXPECT_EQ(job.ImprimeArquivoPorta(arquivo("nao_existe"), arquivo("LPT1")), 1);
    // an empty file: printed, nothing sent
    grava(arquivo("vazio"), {});
    EXPECT_EQ(job.ImprimeArquivoPorta(arquivo("vazio"), arquivo("LPT1")), 0);
    EXPECT_FALSE(QFile::exists(arquivo("LPT1")));
    // lines joined, in the code page of print files, on a device
    EXPECT_EQ(job.ImprimeArquivoPorta(impresso, arquivo("LPT1")), 0);
    EXPECT_EQ(conteudo(arquivo("LPT1")), QByteArray("PROD  1001A\xe7\xfa"
                                                    "car\r\n"));
    // in UTF-8 on the GENERIC route
    EXPECT_EQ(job.ImprimeArquivoPorta(impresso, QStringLiteral("Generic")), 0);
    EXPECT_EQ(recebidos(*s_generico, 1), QByteArrayList{"PROD  1001A\xc3\xa7\xc3\xba"
                                                        "car"});
    // PRN is the current queue's text job for print files
    PrintServer::selectPrinter(s_atual->nome);
    EXPECT_EQ(job.ImprimeArquivoPorta(impresso, QStringLiteral("PRN")), 0);
    EXPECT_EQ(recebidos(*s_atual, 1), QByteArrayList{"PROD  1001A\xc3\xa7\xc3\xba"
                                                     "car\r\n"});
    EXPECT_EQ(mensagens(), QStringList());

    // a port that cannot be opened: each failing step's message, and failed
    const QString porta = arquivo("sem/pasta");
    EXPECT_EQ(job.ImprimeArquivoPorta(impresso, porta), 1);
    EXPECT_EQ(mensagens(),
              (QStringList{QStringLiteral("Problemas ao abrir a porta ") + porta +
                               QStringLiteral(" da impressora !"),
                           QStringLiteral("Problemas ao enviar dados para a impressora !"),
                           QStringLiteral("Problemas ao fechar a conexão com a impressora !")}));
}

TEST_F(Impressao, ASpooledPrintFile_IsAJobOnTheCurrentQueue)
{
    TGeraEtiquetaTesteira job(TEtiqueta(), false);
    const QString impresso = arquivo("etiqueta_2");
    grava(impresso, "linha 1\r\nlinha 2\r\n");
    EXPECT_EQ(job.ImprimeArquivoSpool(impresso, QString()), 0);
    EXPECT_EQ(recebidos(*s_atual, 1), QByteArrayList{"linha 1\r\nlinha 2\r\n"});

    PrintServer::selectPrinter(QStringLiteral("fila que nao existe"));
    EXPECT_NE(job.ImprimeArquivoSpool(impresso, QString()), 0);
    EXPECT_EQ(mensagens(),
              QStringList{QStringLiteral(
                  "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale "
                  "uma ou use impressão diretamente para porta da Impressora selecionando por "
                  "exemplo a porta \"LPT1\"!")});
}
