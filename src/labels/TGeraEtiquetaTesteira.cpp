#include "TGeraEtiquetaTesteira.h"

#include "CodePage1252.h"
#include "DatabaseError.h"
#include "EtiquetaZPL.h"
#include "GeraNumeroCaixa.h"
#include "KorvaError.h"
#include "MensagemEtiqueta.h"
#include "PrintOutput.h"
#include "PrintServer.h"
#include "Query.h"
#include "StationConfig.h"
#include "TFixCriticalSection.h"
#include "TParametrosEtiqueta.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr auto Q_LayoutEtiqueta = R"(SELECT id_layout_exp,
       descricao,
       prefixo,
       extensao,
       tipo,
       id_idioma,
       sql,
       ativo,
       coalesce(novo_layout, 0) AS novo_layout
FROM korva_ven.layout_exp
WHERE id_layout_exp = :id_layout_exp)";

// -1: the configuration's (station/label_pause_ms, 800 ms unless set)
std::atomic<qint64> pausaAposEtiquetaMs{-1};

qint64 pausaAposEtiqueta()
{
    const qint64 definida = pausaAposEtiquetaMs.load();
    return definida >= 0 ? definida : StationConfig::current().labelPauseMs;
}

constexpr unsigned long PausaReconexaoMs = 500; // between looks for a database that went away

// The silent stop of a job (a layout that does not exist).
struct JobInterrompido
{
};

} // namespace

TFixCriticalSection &labelLock()
{
    static TFixCriticalSection lock;
    return lock;
}

void EtiquetaEmAndamento::aguarda() const
{
    while (m_terminado && !m_terminado->load())
        QThread::msleep(10);
}

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta &etq, bool etqInterna)
    : etiqueta(etq), FprocessoTerminado(std::make_shared<std::atomic<bool>>(false))
{
    Q_UNUSED(etqInterna); // the station prints every request as it comes
    const QString nome = etiqueta.dataBaseName.trimmed();
    dataBaseNameThread = nome.isEmpty() ? QStringLiteral("data_base") : nome;
    if (etiqueta.idEtiquetaDevida != 0)
        m_devida = std::make_unique<EtiquetaDevida::EmAndamento>(etiqueta.idEtiquetaDevida);
}

EtiquetaEmAndamento TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta &etq, bool etqInterna)
{
    auto *job = new TGeraEtiquetaTesteira(etq, etqInterna);
    EtiquetaEmAndamento andamento(job->FprocessoTerminado);
    // The job frees itself: its object is handed to the GUI thread's event loop, which
    // deletes it once the run has ended (the requester's thread may have no loop).
    if (QCoreApplication *app = QCoreApplication::instance())
        job->moveToThread(app->thread());
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start();
    return andamento;
}

void TGeraEtiquetaTesteira::definePausaAposEtiqueta(std::chrono::milliseconds pausa)
{
    pausaAposEtiquetaMs = pausa.count();
}

void TGeraEtiquetaTesteira::run()
{
    std::unique_lock<TFixCriticalSection> trava(labelLock(), std::defer_lock);
    if (!etiqueta.usaSpoolImpressora)
        trava.lock();
    etiqueta.iteracaoEtiquetas = 0;
    if (etiqueta.qtdEtiquetas <= 0)
        etiqueta.qtdEtiquetas = 1;
    try {
        for (int i = 1; i <= etiqueta.qtdEtiquetas; ++i) {
            if (isInterruptionRequested())
                break;
            ++etiqueta.iteracaoEtiquetas;
            if (etiqueta.numeroCaixa.toUpper() != QLatin1String("ISENTO") &&
                (etiqueta.numeroCaixa.isEmpty() || etiqueta.iteracaoEtiquetas > 1))
                etiqueta.numeroCaixa = GeraNumeroCaixa(etiqueta.idLinhaProducao, dataBaseNameThread,
                                                       &etiqueta.codigoFabricaCodBar);
            etiquetaImpressa = ImprimeEtiquetaAguardandoBanco();
            if (etiquetaImpressa && m_devida) {
                if (!EtiquetaDevida::quita(dataBaseNameThread, etiqueta.idEtiquetaDevida,
                                           PausaReconexaoMs,
                                           [this] { return !isInterruptionRequested(); }))
                    MensagemEtiqueta::registra(QStringLiteral("A etiqueta da caixa ") +
                                               etiqueta.numeroCaixa +
                                               QStringLiteral(" foi impressa e segue como devida"));
                m_devida.reset();
            }
            if (etiquetaImpressa)
                QThread::msleep(quint64(pausaAposEtiqueta()));
        }
    } catch (...) {
        // the job ends; its messages have been shown
    }
    m_devida.reset(); // not printed: the next start of the reading thread tries again
    // The flag first, then the lock: the requester never touches the job again.
    FprocessoTerminado->store(true);
    if (trava.owns_lock())
        trava.unlock();
}

bool TGeraEtiquetaTesteira::ImprimeEtiquetaAguardandoBanco()
{
    for (bool avisado = false;;) {
        try {
            return ImprimeEtiqueta();
        } catch (const DatabaseError &e) {
            if (!e.isConnectionLost() || isInterruptionRequested())
                throw;
            if (!avisado)
                MensagemEtiqueta::registra(
                    QStringLiteral("Banco de dados indisponível: a etiqueta da caixa ") +
                    etiqueta.numeroCaixa + QStringLiteral(" aguarda a reconexão"));
            avisado = true;
            QThread::msleep(PausaReconexaoMs);
        }
    }
}

bool TGeraEtiquetaTesteira::ImprimeEtiqueta()
{
    Query layout(dataBaseNameThread);
    layout.setSql(QString::fromUtf8(Q_LayoutEtiqueta));
    layout.bind(QStringLiteral("id_layout_exp"), etiqueta.idLayoutImpressao, ParamType::Float);
    layout.open();
    const QString id = textoLayout(etiqueta.idLayoutImpressao);
    if (layout.eof()) {
        mensagem(QStringLiteral("Verifique a existência do Layout Informado(") + id +
                     QStringLiteral(")!"),
                 20, true);
        throw JobInterrompido();
    }

    bool impressa = false;
    if (layout.value(QStringLiteral("NOVO_LAYOUT")).toDouble() == 1) {
        TParametrosEtiquetaList parametros;
        Query sqlDoLayout(dataBaseNameThread);
        sqlDoLayout.setSql(layout.value(QStringLiteral("SQL")).toString());
        montaParametrosPadrao(parametros, etiqueta, sqlDoLayout.paramNames(), TipoLayout::ZPL,
                              dataBaseNameThread);
        try {
            impressa = ImprimeLayoutZPL(parametros, etiqueta.portaImpressora,
                                        etiqueta.sqlFixaImpressao, etiqueta.idLayoutImpressao, {});
        } catch (const DatabaseError &e) {
            if (e.isConnectionLost())
                throw; // the label waits for its database
            mensagem(e.message(), 20, true);
            impressa = false;
        } catch (const std::exception &e) {
            mensagem(QString::fromUtf8(e.what()), 20, true);
            impressa = false;
        }
    } else {
        impressa = ImprimeLayoutFixo(layout, etiqueta.idLayoutImpressao);
    }
    etiquetaImpressa = impressa;
    Impressaodll = false;
    return impressa;
}

void TGeraEtiquetaTesteira::mensagem(const QString &texto, int tamanhoFonte, bool som)
{
    mensagemSincronizada = texto;
    tamanhoFonteMsg = tamanhoFonte;
    disparaSomErro = som;
    MostraMensagem();
}

void TGeraEtiquetaTesteira::MostraMensagem()
{
    MensagemEtiqueta::mostra(mensagemSincronizada, tamanhoFonteMsg, disparaSomErro);
}

int TGeraEtiquetaTesteira::ImprimeArquivoPorta(const QString &arquivo, const QString &porta)
{
    bool falhou = false;
    auto falha = [&](const QString &texto) {
        mensagem(texto, 20, true);
        falhou = true;
    };
    disparaSomErro = false;
    if (!QFileInfo::exists(arquivo)) {
        disparaSomErro = true;
        return 1;
    }

    // The file's lines, joined with nothing between them.
    QByteArray texto;
    QFile entrada(arquivo);
    if (!entrada.open(QIODevice::ReadOnly)) {
        falha(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + arquivo +
              QStringLiteral("\"!"));
    } else {
        while (!entrada.atEnd()) {
            QByteArray linha = entrada.readLine();
            if (linha.isEmpty() && entrada.error() != QFileDevice::NoError) {
                falha(QStringLiteral("Problemas ao ler o arquivo de impressão \"") + arquivo +
                      QStringLiteral("\"!"));
                break;
            }
            while (linha.endsWith('\n') || linha.endsWith('\r'))
                linha.chop(1);
            texto += linha;
        }
    }
    if (texto.isEmpty())
        return falhou ? 1 : 0;

    if (porta.toUpper() == QLatin1String("GENERIC")) {
        try {
            EnviaSpoolRaw(porta, fromWindows1252(texto));
        } catch (const std::exception &) {
            falha(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                  QStringLiteral(" da impressora !"));
        }
        return falhou ? 1 : 0;
    }

    std::unique_ptr<PrintOutput> saida;
    QByteArray dados = texto + "\r\n";
    if (porta == QLatin1String("TSPRN") || porta == QLatin1String("PRN")) {
        const QString atual = PrintServer::currentPrinter();
        if (atual.isEmpty()) {
            falha(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                  QStringLiteral(" da impressora !"));
            return 1;
        }
        saida = PrintOutput::textJob(atual, QFileInfo(arquivo).fileName());
        dados = fromWindows1252(dados).toUtf8(); // a text job is read as UTF-8
    } else {
        saida = PrintOutput::device(porta);
    }
    if (!saida->open())
        falha(QStringLiteral("Problemas ao abrir a porta ") + porta +
              QStringLiteral(" da impressora !"));
    if (!saida->write(dados))
        falha(QStringLiteral("Problemas ao enviar dados para a impressora !"));
    if (!saida->close())
        falha(QStringLiteral("Problemas ao fechar a conexão com a impressora !"));
    return falhou ? 1 : 0;
}

int TGeraEtiquetaTesteira::ImprimeArquivoSpool(const QString &arquivo, const QString &impressora)
{
    const QString nome = impressora.isEmpty() ? PrintServer::currentPrinter() : impressora;
    if (nome.isEmpty() || !PrintServer::installedPrinters().contains(nome)) {
        mensagem(QStringLiteral("Impressora Padrão não localizada !\rCaso não exista impressora "
                                "Padrão Instale uma ou use impressão diretamente para porta da "
                                "Impressora selecionando por exemplo a porta \"LPT1\"!"),
                 9, true);
        const int codigo = PrintServer::lastErrorCode();
        return codigo != 0 ? codigo : 1;
    }
    if (PrintServer::printFile(nome, arquivo, QFileInfo(arquivo).fileName()) > 0)
        return 0;
    const int codigo = PrintServer::lastErrorCode();
    mensagem(QStringLiteral("Problemas ao adicionar a impressão na fila de Impressão!\r\rCódigo "
                            "Técnico do Erro => ") +
                 QString::number(codigo),
             9, true);
    return codigo != 0 ? codigo : 1;
}
