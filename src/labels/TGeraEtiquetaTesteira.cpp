/*
 * Runs label requests as queued print jobs and gives the requester a handle to follow each one. A
 * job numbers and prints its labels one at a time, repeats a label while the database is away, and
 * at its end publishes the outcome in a state shared with the handle. Each label reads its layout,
 * which decides between a ZPL program and a fixed layout. One rule shapes the error handling: a
 * label already sent must not be printed again, so the moment of sending is marked and the catch
 * blocks look at the mark. An owed label is claimed in the same read as the layout.
 */
#include "TGeraEtiquetaTesteira.h"

#include "CodePage1252.h"
#include "DatabaseError.h"
#include "EtiquetaZPL.h"
#include "GeraNumeroCaixa.h"
#include "ImpressoraEtiquetas.h"
#include "KorvaError.h"
#include "MensagemEtiqueta.h"
#include "PrintOutput.h"
#include "PrintServer.h"
#include "Query.h"
#include "StationConfig.h"
#include "StationMetrics.h"
#include "TFixCriticalSection.h"
#include "TParametrosEtiqueta.h"
#include "U_KORVA.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <thread>

namespace {

// The label's layout, and with it what the print needs besides: the claim of an owed label
// for this session (true for a label that is not owed) and the station's ZPL resolution
// ("1" without a row). A layout that does not exist is a row with a null id.
constexpr auto Q_LayoutEtiqueta = R"(SELECT CASE WHEN CAST(:id_devida AS numeric) IS NULL THEN true
            ELSE korva_pcp.reclama_etiqueta_devida(CAST(:id_devida AS numeric), :estacao)
       END AS reclamada,
       l.id_layout_exp,
       l.descricao,
       l.prefixo,
       l.extensao,
       l.tipo,
       l.id_idioma,
       l.sql,
       l.ativo,
       coalesce(l.novo_layout, 0) AS novo_layout,
       l.layout_etiqueta,
       l.layout_etiqueta_300dpi,
       l.layout_etiqueta_600dpi,
       coalesce((SELECT coalesce(pb.resolucao_impressora_zebra, '')
                 FROM korva_pcp.parametro_balanca pb
                 WHERE pb.codigo_empresa = pkg_korva.get_empresa()
                   AND pb.estacao = :estacao
                 LIMIT 1), '1') AS resolucao
FROM (SELECT) um
LEFT JOIN korva_ven.layout_exp l ON l.id_layout_exp = CAST(:id_layout_exp AS numeric))";

// -1: the configuration's (station/label_pause_ms, 800 ms unless set)
std::atomic<qint64> pausaAposEtiquetaMs{-1};

qint64 pausaAposEtiqueta()
{
    // Zero is a real setting and means no pause; only a negative value falls back to the
    // configuration.
    const qint64 definida = pausaAposEtiquetaMs.load();
    return definida >= 0 ? definida : StationConfig::current().labelPauseMs;
}

constexpr int PausaReconexaoMs = 500; // between looks for a database that went away

// A pause that ends when the printers close.
void interrompivel(qint64 ms)
{
    // Sleeps in slices of at most 20 ms, so that closing the printers is noticed within about one
    // slice: a 50 ms pause runs as roughly 20, 20 and 10. The steady clock keeps a change of the
    // system time from stretching or cutting the pause.
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ImpressoraEtiquetas::parando() && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), fim - std::chrono::steady_clock::now()));
}

// The silent stop of a job (a layout that does not exist).
struct JobInterrompido
{
};

} // namespace

TFixCriticalSection &labelLock()
{
    // Built on first use, and only once even when several jobs arrive together, as the language
    // guarantees for a local static.
    static TFixCriticalSection lock;
    return lock;
}

// A handle with no job behind it answers false here, while aguarda returns at once for it; a loop
// that polls this on such a handle would not end.
bool EtiquetaEmAndamento::processoTerminado() const
{
    if (!m_estado)
        return false;
    std::scoped_lock lock(m_estado->lock);
    return m_estado->terminado;
}

// Execute sets this together with `terminado`, so read it after the wait. It is true when at least
// one of the job's labels was printed, not necessarily all of them.
bool EtiquetaEmAndamento::impressa() const
{
    if (!m_estado)
        return false;
    std::scoped_lock lock(m_estado->lock);
    return m_estado->impressa;
}

void EtiquetaEmAndamento::aguarda() const
{
    if (!m_estado)
        return;
    std::unique_lock lock(m_estado->lock);
    // The condition covers both a job that finished before the call, where there is no wait at
    // all, and wake-ups without a notification.
    m_estado->terminou.wait(lock, [this] { return m_estado->terminado; });
}

void EtiquetaEmAndamento::aguarda(const std::function<void()> &enquantoEspera) const
{
    if (!m_estado)
        return;
    std::unique_lock lock(m_estado->lock);
    // The callback runs about every 100 ms while the job is unfinished, and not at all if the job
    // ends within the first wait.
    while (!m_estado->terminou.wait_for(lock, std::chrono::milliseconds(100),
                                        [this] { return m_estado->terminado; })) {
        // The callback must run without the lock: the job needs it to publish its end, and a
        // callback that asks this same handle for its state would otherwise lock a non-recursive
        // mutex twice.
        lock.unlock();
        enquantoEspera();
        lock.lock();
    }
}

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta &etq, bool etqInterna)
    : etiqueta(etq), FprocessoTerminado(std::make_shared<EtiquetaEmAndamento::Estado>())
{
    Q_UNUSED(etqInterna); // the station prints every request as it comes
    // A name of blanks only counts as empty and gives the default database.
    const QString nome = etiqueta.dataBaseName.trimmed();
    dataBaseNameThread = nome.isEmpty() ? QStringLiteral("data_base") : nome;
}

EtiquetaEmAndamento TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta &etq, bool etqInterna)
{
    // The queued function shares ownership of the job, so the job lives as long as its place in
    // the queue. The handle shares only the state, and so stays valid after the job is gone.
    auto job = std::make_shared<TGeraEtiquetaTesteira>(etq, etqInterna);
    EtiquetaEmAndamento andamento(job->FprocessoTerminado);
    // Counted before the job is queued, since it may start, and even finish, before enfileira
    // returns. Both outcomes below match it with one labelFinished.
    StationMetrics::labelQueued();
    ImpressoraEtiquetas::enfileira(etq.portaImpressora, [job](bool executar) {
        if (executar) {
            QElapsedTimer duracao;
            duracao.start();
            job->Execute();
            // The time is for the whole run in seconds, with the wait for the label lock and the
            // pauses after labels included: 1,500,000,000 ns is recorded as 1.5.
            StationMetrics::labelPrinted(double(duracao.nsecsElapsed()) / 1e9);
            StationMetrics::labelFinished();
            return;
        }
        StationMetrics::labelFinished();
        // dropped unrun (the printers close): an owed label stays owed
        std::scoped_lock lock(job->FprocessoTerminado->lock);
        // The end is published for a dropped job too; without it a requester in aguarda would wait
        // forever.
        job->FprocessoTerminado->terminado = true;
        job->FprocessoTerminado->terminou.notify_all();
    });
    return andamento;
}

void TGeraEtiquetaTesteira::definePausaAposEtiqueta(std::chrono::milliseconds pausa)
{
    pausaAposEtiquetaMs = pausa.count();
}

bool TGeraEtiquetaTesteira::interrompido() const
{
    return ImpressoraEtiquetas::parando();
}

void TGeraEtiquetaTesteira::Execute()
{
    // Taken only when the spool switch is off, and then held over all the labels of the request,
    // pauses included, so that two such jobs never mix their labels.
    std::unique_lock<TFixCriticalSection> trava(labelLock(), std::defer_lock);
    if (!etiqueta.usaSpoolImpressora)
        trava.lock();
    etiqueta.iteracaoEtiquetas = 0;
    if (etiqueta.qtdEtiquetas <= 0)
        etiqueta.qtdEtiquetas = 1;
    bool algumaImpressa = false;
    try {
        for (int i = 1; i <= etiqueta.qtdEtiquetas; ++i) {
            if (interrompido())
                break;
            ++etiqueta.iteracaoEtiquetas;
            // A number that came with the request serves the first label only. For three labels
            // with number "100", the first prints 100 and the second and third each get a new one.
            // "ISENTO", in any case, is kept for all of them.
            if (etiqueta.numeroCaixa.toUpper() != QLatin1String("ISENTO") &&
                (etiqueta.numeroCaixa.isEmpty() || etiqueta.iteracaoEtiquetas > 1))
                etiqueta.numeroCaixa = GeraNumeroCaixa(etiqueta.idLinhaProducao, dataBaseNameThread,
                                                       &etiqueta.codigoFabricaCodBar);
            // Cleared for each label: a mark left from the previous one would make an error on
            // this label look as if it came after sending.
            m_enviada = false;
            // The number is settled before this call, so a label repeated after a lost connection
            // keeps the same box number.
            etiquetaImpressa = ImprimeEtiquetaAguardandoBanco();
            algumaImpressa = algumaImpressa || etiquetaImpressa;
            if (etiquetaImpressa)
                interrompivel(pausaAposEtiqueta());
        }
    } catch (...) {
        // the job ends; its messages have been shown
    }
    // A refused claim leaves m_reclamada false, so a label that another session holds is not
    // touched here. One printed label is enough for the run not to be reported as a failure.
    if (m_reclamada && !algumaImpressa) {
        const QString motivo =
            m_ultimaMensagem.isEmpty() ? QStringLiteral("não impressa") : m_ultimaMensagem;
        try {
            // a layout that can never make the label: not owed, the reason kept with the box;
            // otherwise it stays owed, with the reason, for its box's next passage or the
            // operator
            if (m_impossivel)
                EtiquetaDevida::dispensa(dataBaseNameThread, etiqueta.idEtiquetaDevida,
                                         TerminalAtual(),
                                         QStringLiteral("etiqueta impossível: ") + motivo);
            else
                EtiquetaDevida::falha(dataBaseNameThread, etiqueta.idEtiquetaDevida,
                                      TerminalAtual(), motivo);
        } catch (const std::exception &) {
            // a lost database let go of the claim with the session
        }
    }
    // The state first, then the lock: the requester never touches the job again.
    {
        // `impressa` and `terminado` change under one lock, so whoever sees the end also sees the
        // right result.
        std::scoped_lock lock(FprocessoTerminado->lock);
        FprocessoTerminado->impressa = algumaImpressa;
        FprocessoTerminado->terminado = true;
        FprocessoTerminado->terminou.notify_all();
    }
    if (trava.owns_lock())
        trava.unlock();
}

// Called at the moment a label is sent; a second call for the same label does nothing. The mark is
// set before the database is touched, so that an error while settling the owed label cannot lead
// to another print.
void TGeraEtiquetaTesteira::registraEnvio()
{
    if (m_enviada)
        return;
    m_enviada = true;
    if (etiqueta.idEtiquetaDevida == 0)
        return;
    // printing it again would be a second label: only the mark is tried again
    if (!EtiquetaDevida::quita(dataBaseNameThread, etiqueta.idEtiquetaDevida, TerminalAtual(),
                               PausaReconexaoMs, [this] { return !interrompido(); }))
        MensagemEtiqueta::registra(QStringLiteral("A etiqueta da caixa ") + etiqueta.numeroCaixa +
                                   QStringLiteral(" foi impressa e segue como devida"));
    // Cleared whether or not the settling worked, so the next label's layout read makes no claim.
    etiqueta.idEtiquetaDevida = 0; // the labels after it are this job's own
}

bool TGeraEtiquetaTesteira::ImprimeEtiquetaAguardandoBanco()
{
    return AguardandoBanco([this] { return ImprimeEtiqueta(); });
}

// Repeats the whole step, layout read and claim included, for as long as the connection is lost
// and nothing was sent. Any other database error before sending goes up to Execute and ends the
// job. The wait is logged once, however many attempts it takes.
bool TGeraEtiquetaTesteira::AguardandoBanco(const std::function<bool()> &passo)
{
    for (bool avisado = false;;) {
        try {
            return passo();
        } catch (const DatabaseError &e) {
            // Checked before the kind of error, because after sending even a lost connection must
            // not repeat the step. The label counts as printed.
            if (m_enviada) {
                // the printer has the label: what failed after it is told, never a second label
                mensagem(e.message(), 20, true);
                return true;
            }
            if (!e.isConnectionLost() || interrompido())
                throw;
            if (!avisado)
                MensagemEtiqueta::registra(
                    QStringLiteral("Banco de dados indisponível: a etiqueta da caixa ") +
                    etiqueta.numeroCaixa + QStringLiteral(" aguarda a reconexão"));
            avisado = true;
            interrompivel(PausaReconexaoMs);
        }
    }
}

bool TGeraEtiquetaTesteira::ImprimeEtiqueta()
{
    Query layout(dataBaseNameThread);
    layout.setSql(QString::fromUtf8(Q_LayoutEtiqueta));
    layout.bind(QStringLiteral("id_layout_exp"), etiqueta.idLayoutImpressao, ParamType::Float);
    // an owed label is claimed again on a new session: a lost session let go of the claim
    layout.bind(QStringLiteral("id_devida"),
                etiqueta.idEtiquetaDevida != 0 ? Variant(etiqueta.idEtiquetaDevida) : Variant(),
                ParamType::Float);
    layout.bind(QStringLiteral("estacao"), TerminalAtual(), ParamType::String);
    layout.open();
    // The claim was made by the query itself. When it is refused the job stops with no message and
    // without setting m_reclamada, so Execute leaves the owed record alone.
    if (etiqueta.idEtiquetaDevida != 0) {
        if (!layout.value(QStringLiteral("RECLAMADA")).toBool())
            throw JobInterrompido(); // printed by another session, or no longer owed
        m_reclamada = true;
    }
    const QString id = textoLayout(etiqueta.idLayoutImpressao);
    // The query gives a row even for an unknown layout, so its absence shows as a null id. Marking
    // it impossible makes Execute dismiss an owed label instead of keeping it owed.
    if (layout.value(QStringLiteral("ID_LAYOUT_EXP")).isNull()) {
        m_impossivel = true;
        mensagem(QStringLiteral("Verifique a existência do Layout Informado(") + id +
                     QStringLiteral(")!"),
                 20, true);
        throw JobInterrompido();
    }

    bool impressa = false;
    if (layout.value(QStringLiteral("NOVO_LAYOUT")).toDouble() == 1) {
        TParametrosEtiquetaList parametros;
        // This query is not opened here: it only supplies the parameter names of the layout's SQL,
        // from which the standard parameters are built.
        Query sqlDoLayout(dataBaseNameThread);
        sqlDoLayout.setSql(layout.value(QStringLiteral("SQL")).toString());
        montaParametrosPadrao(parametros, etiqueta, sqlDoLayout.paramNames(), TipoLayout::ZPL,
                              dataBaseNameThread);
        try {
            const LayoutZPL lido{layout.value(QStringLiteral("SQL")).toString(),
                                 layout.value(QStringLiteral("LAYOUT_ETIQUETA")).toString(),
                                 layout.value(QStringLiteral("LAYOUT_ETIQUETA_300DPI")).toString(),
                                 layout.value(QStringLiteral("LAYOUT_ETIQUETA_600DPI")).toString()};
            impressa = ImprimeLayoutZPL(parametros, etiqueta.portaImpressora,
                                        etiqueta.sqlFixaImpressao, etiqueta.idLayoutImpressao,
                                        layout.value(QStringLiteral("RESOLUCAO")).toString(),
                                        [this] { registraEnvio(); }, &lido);
        } catch (const DatabaseError &e) {
            // Rethrown for AguardandoBanco, which repeats the label. In the other cases the
            // message is shown and the result follows m_enviada, so an error after sending still
            // counts as a printed label.
            if (e.isConnectionLost() && !m_enviada)
                throw; // the label waits for its database
            mensagem(e.message(), 20, true);
            impressa = m_enviada;
        } catch (const LayoutInvalido &e) {
            // Repeating cannot help a layout that is itself invalid, so an owed label is dismissed
            // when nothing was printed.
            m_impossivel = true;
            mensagem(e.message(), 20, true);
            impressa = m_enviada;
        } catch (const std::exception &e) {
            mensagem(QString::fromUtf8(e.what()), 20, true);
            impressa = m_enviada;
        }
    } else {
        // Errors of a fixed layout are not caught here; a database error goes straight to
        // AguardandoBanco.
        impressa = ImprimeLayoutFixo(layout, etiqueta.idLayoutImpressao);
    }
    etiquetaImpressa = impressa;
    Impressaodll = false;
    return impressa;
}

// The text is kept twice: one copy is what MostraMensagem shows, the other is the reason Execute
// stores with an owed label that failed. With an operator the call can block until Ok is pressed,
// and the job waits with it.
void TGeraEtiquetaTesteira::mensagem(const QString &texto, int tamanhoFonte, bool som)
{
    mensagemSincronizada = texto;
    m_ultimaMensagem = texto;
    tamanhoFonteMsg = tamanhoFonte;
    disparaSomErro = som;
    MostraMensagem();
}

void TGeraEtiquetaTesteira::MostraMensagem()
{
    MensagemEtiqueta::mostra(mensagemSincronizada, tamanhoFonteMsg, disparaSomErro);
}

// Sends a text file to a port or printer and returns 0 when all went well, 1 otherwise. The local
// `falha` shows the message and records the failure but does not leave the method, so each place
// that calls it decides how to go on.
int TGeraEtiquetaTesteira::ImprimeArquivoPorta(const QString &arquivo, const QString &porta)
{
    bool falhou = false;
    auto falha = [&](const QString &texto) {
        mensagem(texto, 20, true);
        falhou = true;
    };
    disparaSomErro = false;
    // A missing file gives 1 with no message; only the sound flag is set.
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
            // A blank line still carries its line break, so an empty result with an error set
            // means a failed read and not an empty line.
            if (linha.isEmpty() && entrada.error() != QFileDevice::NoError) {
                falha(QStringLiteral("Problemas ao ler o arquivo de impressão \"") + arquivo +
                      QStringLiteral("\"!"));
                break;
            }
            // Removes "\r\n" as well as a lone "\n", so the lines "AB" and "CD" are sent as
            // "ABCD".
            while (linha.endsWith('\n') || linha.endsWith('\r'))
                linha.chop(1);
            texto += linha;
        }
    }
    if (texto.isEmpty())
        return falhou ? 1 : 0;

    // "GENERIC" is recognised in any case and goes raw to the spool without the final line break
    // added below; "TSPRN" and "PRN" must match exactly.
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
        // Any other name is opened as a port and receives the file's bytes with no change of
        // encoding.
        saida = PrintOutput::port(porta);
    }
    // Opening, writing and closing each have their own message, and one failure among them is
    // enough for the result 1.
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
    // An empty name means the current printer. Either way the name must be among the installed
    // printers before the file is handed over.
    const QString nome = impressora.isEmpty() ? PrintServer::currentPrinter() : impressora;
    if (nome.isEmpty() || !PrintServer::installedPrinters().contains(nome)) {
        mensagem(QStringLiteral("Impressora Padrão não localizada !\rCaso não exista impressora "
                                "Padrão Instale uma ou use impressão diretamente para porta da "
                                "Impressora selecionando por exemplo a porta \"LPT1\"!"),
                 9, true);
        const int codigo = PrintServer::lastErrorCode();
        // A failure must not come back as 0, which means success to the caller: error code 5 is
        // returned as 5, but code 0 becomes 1. The return at the end follows the same rule.
        return codigo != 0 ? codigo : 1;
    }
    // Only a result above zero counts as accepted by the queue.
    if (PrintServer::printFile(nome, arquivo, QFileInfo(arquivo).fileName()) > 0)
        return 0;
    const int codigo = PrintServer::lastErrorCode();
    mensagem(QStringLiteral("Problemas ao adicionar a impressão na fila de Impressão!\r\rCódigo "
                            "Técnico do Erro => ") +
                 QString::number(codigo),
             9, true);
    return codigo != 0 ? codigo : 1;
}
