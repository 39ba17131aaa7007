#include "LeituraAsuan.h"

#include "ErrosProducao.h"
#include "MessageBoxes.h"
#include "OpcLibrary.h"
#include "StationMetrics.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>

using namespace ErrosProducao;

LeituraAsuan::LeituraAsuan(const Inicio &inicio, std::function<bool()> pararSolicitado,
                           std::function<QString()> FStringAnterior, Log log, int pausaLeituraMs)
    : m_pararSolicitado(std::move(pararSolicitado)), m_FStringAnterior(std::move(FStringAnterior)),
      m_log(std::move(log)), m_pausaLeituraMs(pausaLeituraMs)
{
    myitemdata.fill(-1);
    configura(inicio);
}

LeituraAsuan::~LeituraAsuan()
{
    fechaLinks();
}

bool LeituraAsuan::configura(const Inicio &inicio)
{
    m_registraFalha = inicio.registraFalha;
    const auto falha = [&](const QString &erro, LinhaDoErro linha, const QString &detalhe = {}) {
        registraFalhaInicio(erro, linha, detalhe);
        return false;
    };

    try {
        m_opc = std::make_unique<OpcLibrary>(inicio.pastaBiblioteca);
        m_tags = inicio.leTags();
    } catch (const std::exception &e) {
        return falha(ERROR_9994, LinhaDoErro::LinhaSelecionada, QString::fromUtf8(e.what()));
    }

    QString nome;
    switch (conecta(nome)) {
    case Falha::Nenhuma:
        return true;
    case Falha::Servidor:
        m_ausente = semResposta(nome);
        showMessageBox(ERROR_9995, QStringLiteral(".:: Advertência ::."), QMessageBox::Warning,
                       QMessageBox::Ok, inicio.janelaAvisos);
        return falha(ERROR_9995, LinhaDoErro::SemLinha, nome);
    case Falha::Item:
        return falha(ERROR_9996, LinhaDoErro::LinhaDaCaixa, nome);
    case Falha::Estrutura:
        return falha(ERROR_9993, LinhaDoErro::LinhaSelecionada, nome);
    }
    return true;
}

void LeituraAsuan::registraFalhaInicio(const QString &erro, LinhaDoErro linha,
                                       const QString &detalhe)
{
    m_falhaInicio = detalhe.isEmpty() ? erro : erro + QStringLiteral(" (") + detalhe + ')';
    if (m_registraFalha)
        m_registraFalha(erro, linha);
}

QString LeituraAsuan::semResposta(const QString &servidor)
{
    return QStringLiteral("PLC sem resposta no servidor OPC ") + servidor;
}

// A PLC that did not answer at the start: a new session, as at the start (the reading thread,
// before its first box). Once it answers, the start goes on; a server that answers without the
// station's items is the start's failure it would have been.
QString LeituraAsuan::religaEquipamento()
{
    if (m_ausente.isEmpty())
        return {};
    if (encerrando())
        return m_ausente;
    desconecta();
    QString nome;
    switch (conecta(nome)) {
    case Falha::Servidor:
        return m_ausente;
    case Falha::Nenhuma:
        m_falhaInicio.clear();
        break;
    case Falha::Item:
        registraFalhaInicio(ERROR_9996, LinhaDoErro::LinhaDaCaixa, nome);
        break;
    case Falha::Estrutura:
        registraFalhaInicio(ERROR_9993, LinhaDoErro::LinhaSelecionada, nome);
        break;
    }
    m_log(QStringLiteral("Info: conexão com o servidor OPC estabelecida: ") + m_tags.TagServer);
    m_ausente.clear();
    return {};
}

LeituraAsuan::Falha LeituraAsuan::conecta(QString &nome)
{
    nome = m_tags.TagServer;
    myconnectionhandle = m_opc->ConnectOPC(m_tags.TagServer);
    if (myconnectionhandle != -1)
        mygrouphandle = m_opc->AddOPCGroup(myconnectionhandle);
    const bool servidor = myconnectionhandle != -1 && mygrouphandle != -1;
    StationMetrics::linkState(m_tags.TagServer, servidor);
    if (!servidor)
        return Falha::Servidor;

    const auto adiciona = [&](const QString &item) {
        nome = item;
        const int32_t handle = m_opc->AddOPCItem(myconnectionhandle, mygrouphandle, item);
        if (handle != -1)
            ++mynumselecteditems;
        return handle;
    };
    myitemwrite = adiciona(m_tags.TagWrite);
    if (myitemwrite == -1)
        return Falha::Item;
    myitemident = adiciona(m_tags.TagIdent);
    if (myitemident == -1)
        return Falha::Item;
    for (int i = 0; i <= QtdeTagLeitura; ++i) {
        // the read structure: one item per character of the reading
        const QString item = itemLeitura(m_tags.TagRead, i);
        myitemdata[i] = m_tags.TagRead.trimmed().isEmpty() ? -1 : adiciona(item);
        if (myitemdata[i] == -1) {
            nome = item;
            return Falha::Estrutura;
        }
    }
    return Falha::Nenhuma;
}

// --- the reading thread -----------------------------------------------------------------

bool LeituraAsuan::encerrando() const
{
    return m_encerrado || m_pararSolicitado();
}

// A pause between polls, ended early by the stop.
void LeituraAsuan::pausa(int ms)
{
    std::unique_lock lock(m_espera);
    const QDeadlineTimer fim(ms < 0 ? m_pausaLeituraMs : ms);
    while (!fim.hasExpired() && !encerrando())
        m_acorda.wait_for(
            lock, std::chrono::milliseconds(std::clamp<qint64>(fim.remainingTime(), 1, 10)));
}

QString LeituraAsuan::LeituraCaixa(QString &vERRO, int & /*vLinhaProducao*/)
{
    // A failure is reported when the PLC was answering before; while it keeps failing,
    // the step only polls on, and seeks a new session when the PLC stopped answering.
    const auto falhou = [&](const QString &erro) {
        if (encerrando())
            return true;
        if (m_falhando) {
            pausa();
            if (m_semResposta)
                religa();
            return false;
        }
        m_falhando = true;
        vERRO = erro;
        return true;
    };

    m_log(QStringLiteral("Info: Aguardando DTR = 1 para inciar leitura da tag's "
                         "\"GetValue myitemdata99\""));
    QString ultimo;
    bool primeiro = true;
    while (!encerrando()) {
        m_semResposta = false;
        // A refused ready is written again after the next poll; a PLC that does not answer
        // at all fails that poll and is reported there.
        if (!m_prontoSinalizado)
            sinalizaPronto();
        // Polled at once: a PLC with a box in hand answers ready straight away.
        QString dtr;
        if (!le(myitemident, dtr)) {
            if (falhou(ERROR_9996))
                return {};
            continue;
        }
        dtr = dtr.trimmed();
        if (primeiro || dtr != ultimo)
            m_log(QStringLiteral("Valor DTR = ") + dtr); // each change, not each poll
        primeiro = false;
        ultimo = dtr;
        if (dtr != QLatin1String("1")) {
            m_falhando = false;
            // A PLC answers ready within its scan: polled again soon, then less and less
            // often, down to the poll's pause while the line is idle.
            pausa(m_pausaEspera);
            m_pausaEspera = std::min(2 * m_pausaEspera, m_pausaLeituraMs);
            continue;
        }
        QString erro;
        const QString leitura = leDados(erro);
        if (!erro.isEmpty()) {
            if (falhou(erro))
                return {};
            continue;
        }
        m_falhando = false;
        // New or the last box again, the PLC is told it was taken, or it offers the box for
        // ever. The box is kept until the PLC took the acknowledgement: a box dropped after
        // a write whose answer was lost would be lost. On a stop it is returned
        // unacknowledged; presented again, it is refused as a pre-label already used.
        while (!confirma()) {
            if (encerrando()) {
                m_log(QStringLiteral("Confirmação não aceita pelo PLC antes da parada"));
                break;
            }
            aposFalhaEscrita();
        }
        m_prontoSinalizado = false;
        return leitura;
    }
    return {};
}

QString LeituraAsuan::leDados(QString &vERRO)
{
    m_log(QStringLiteral("Try Balança DATA"));
    QStringList valores;
    if (!m_opc || myconnectionhandle == -1 ||
        !m_opc->ReadOPCItems(myconnectionhandle, mygrouphandle,
                             QList<int32_t>(myitemdata.begin(), myitemdata.end()), valores) ||
        valores.size() != int(myitemdata.size())) {
        m_semResposta = true;
        vERRO = ERROR_9997;
        return {};
    }
    QString leitura;
    for (int i = 0; i <= QtdeTagLeitura; ++i) {
        QString valor = valores[i];
        m_log(QStringLiteral("\"GetValue myitemdata%1\" : valor retornado ").arg(i) + valor);
        valor = valor.trimmed();
        if (valor.isEmpty())
            continue;
        bool numero = false;
        const int codigo = valor.toInt(&numero);
        if (!numero || codigo < 0 || codigo > 0xFFFF) {
            vERRO = ERROR_9997;
            return {};
        }
        if (codigo != 0) // the PLC fills the words after a shorter reading with 0
            leitura += QChar(static_cast<char16_t>(codigo));
    }
    const QString anterior = m_FStringAnterior ? m_FStringAnterior() : QString();
    m_log(QStringLiteral("String Lida Atual = ") + leitura);
    m_log(QStringLiteral("FStringAnterior = ") + anterior);
    const QString resultado = leitura == anterior ? QString() : leitura;
    m_log(QStringLiteral("Valor Retorno Balanca: ") + resultado);
    return resultado;
}

bool LeituraAsuan::le(int32_t item, QString &valor)
{
    if (m_opc && myconnectionhandle != -1 && item != -1 &&
        m_opc->ReadOPCItem(myconnectionhandle, mygrouphandle, item, valor))
        return true;
    m_semResposta = true;
    return false;
}

bool LeituraAsuan::escreve(int32_t item, const char *valor, const QString &nome)
{
    const bool escrito = m_opc && myconnectionhandle != -1 && item != -1 &&
                         m_opc->WriteOPCItem(myconnectionhandle, mygrouphandle, item, valor);
    if (!escrito && !m_escritaRecusada)
        m_log(QStringLiteral("Escrita não aceita pelo PLC, repetindo: ") + nome +
              QStringLiteral(" = ") + QLatin1String(valor));
    m_escritaRecusada = !escrito;
    return escrito;
}

bool LeituraAsuan::sinalizaPronto()
{
    if (!escreve(myitemwrite, "1", m_tags.TagWrite))
        return false;
    m_log(QStringLiteral("DSR: ") + m_tags.TagWrite + QStringLiteral(" = 1"));
    m_prontoSinalizado = true;
    m_pausaEspera = std::min(1, m_pausaLeituraMs);
    return true;
}

bool LeituraAsuan::confirma()
{
    if (!escreve(myitemwrite, "0", m_tags.TagWrite))
        return false;
    m_log(QStringLiteral("DSR: ") + m_tags.TagWrite + QStringLiteral(" = 0"));
    if (!escreve(myitemident, "0", m_tags.TagIdent))
        return false;
    m_log(QStringLiteral("DTR: ") + m_tags.TagRead + QStringLiteral(" = 0"));
    return true;
}

// A write the PLC did not take: refused, or the session is gone, which a read tells; then
// a new session is sought.
void LeituraAsuan::aposFalhaEscrita()
{
    pausa();
    QString valor;
    if (!le(myitemident, valor))
        religa();
}

// --- the GUI thread ---------------------------------------------------------------------

QString LeituraAsuan::Aguardando()
{
    return QStringLiteral("ERP Disponível - Aguardando Retorno...");
}

QString LeituraAsuan::Sincronizar()
{
    return QStringLiteral("Processando Retorno...");
}

void LeituraAsuan::encerraLeituras()
{
    {
        std::scoped_lock lock(m_espera);
        m_encerrado = true;
    }
    m_acorda.notify_all();
}

// --- the end steps ----------------------------------------------------------------------

void LeituraAsuan::fechaLinks()
{
    encerraLeituras();
    if (myconnectionhandle == -1)
        return;
    if (m_opc->WriteOPCItem(myconnectionhandle, mygrouphandle, myitemwrite, "0"))
        m_log(QStringLiteral("DSR: ") + m_tags.TagWrite + QStringLiteral(" = 0"));
    desconecta();
}

void LeituraAsuan::desconecta()
{
    if (myconnectionhandle == -1)
        return;
    for (int32_t *item : {&myitemwrite, &myitemident}) {
        if (*item != -1)
            m_opc->RemoveOPCItem(myconnectionhandle, mygrouphandle, *item);
        *item = -1;
    }
    for (int32_t &item : myitemdata) {
        if (item != -1)
            m_opc->RemoveOPCItem(myconnectionhandle, mygrouphandle, item);
        item = -1;
    }
    if (mygrouphandle != -1)
        m_opc->RemoveOPCGroup(myconnectionhandle, mygrouphandle);
    m_opc->DisconnectOPC(myconnectionhandle);
    myconnectionhandle = -1;
    mygrouphandle = -1;
    mynumselecteditems = 0;
}

// The library gives up a session after a failed exchange, so a PLC that was switched off or
// restarted is only reached again through a new session; ready is raised on it again, as
// the PLC has forgotten it.
void LeituraAsuan::religa()
{
    if (encerrando() ||
        (m_ultimaReligacao.isValid() && !m_ultimaReligacao.hasExpired(intervaloReligacaoMs)))
        return;
    m_ultimaReligacao.start();
    desconecta();
    QString nome;
    if (conecta(nome) != Falha::Nenhuma)
        return;
    m_log(QStringLiteral("Info: conexão com o servidor OPC restabelecida: ") + m_tags.TagServer);
    m_prontoSinalizado = false;
}
