#include "LeituraAsuan.h"

#include "ErrosProducao.h"
#include "MessageBoxes.h"
#include "OpcLibrary.h"

#include <QDeadlineTimer>
#include <QThread>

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

    std::unique_lock lock(m_lock);
    QString nome;
    switch (conecta(nome)) {
    case Falha::Nenhuma:
        return true;
    case Falha::Servidor:
        lock.unlock();
        m_ausente = semResposta(nome);
        showMessageBox(ERROR_9995, QStringLiteral(".:: Advertência ::."), QMessageBox::Warning,
                       QMessageBox::Ok, inicio.janelaAvisos);
        return falha(ERROR_9995, LinhaDoErro::SemLinha, nome);
    case Falha::Item:
        lock.unlock();
        return falha(ERROR_9996, LinhaDoErro::LinhaDaCaixa, nome);
    case Falha::Estrutura:
        lock.unlock();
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

// A PLC that did not answer at the start: a new session, as at the start. Once it answers,
// the start goes on; a server that answers without the station's items is the start's
// failure it would have been.
QString LeituraAsuan::religaEquipamento()
{
    if (m_ausente.isEmpty())
        return {};
    QString nome;
    Falha falha;
    {
        std::scoped_lock lock(m_lock);
        if (m_fechado)
            return m_ausente;
        desconecta();
        falha = conecta(nome);
    }
    switch (falha) {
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
    myconnectionhandle = m_opc->ConnectOPC(m_tags.TagServer.toLatin1());
    if (myconnectionhandle != -1)
        mygrouphandle = m_opc->AddOPCGroup(myconnectionhandle);
    if (myconnectionhandle == -1 || mygrouphandle == -1)
        return Falha::Servidor;

    const auto adiciona = [&](const QString &item) {
        nome = item;
        const int32_t handle =
            m_opc->AddOPCItem(myconnectionhandle, mygrouphandle, item.toLatin1());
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
        // the read structure: one item per character of the reading, the PLC's array
        const QString item = m_tags.TagRead + '[' + QString::number(i) + ']';
        myitemdata[i] = m_tags.TagRead.trimmed().isEmpty() ? -1 : adiciona(item);
        if (myitemdata[i] == -1) {
            nome = item;
            return Falha::Estrutura;
        }
    }
    return Falha::Nenhuma;
}

// --- the reading thread -----------------------------------------------------------------

QString LeituraAsuan::LeituraCaixa(QString &vERRO, int & /*vLinhaProducao*/)
{
    const auto encerrando = [this] { return m_fechado || m_pararSolicitado(); };
    // A pause between polls, ended early by the stop.
    const auto pausa = [&] {
        QDeadlineTimer fim(m_pausaLeituraMs);
        while (!fim.hasExpired() && !encerrando())
            QThread::msleep(std::min<qint64>(10, std::max<qint64>(1, fim.remainingTime())));
    };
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
        if (m_confirmacaoPendente) {
            // until the last box's acknowledgement is written the PLC still shows it, and
            // may replace its words while they are read once it sees the acknowledgement
            pausa();
            continue;
        }
        m_semResposta = false;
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
            pausa();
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
        if (leitura.isEmpty())
            pausa(); // the same box again: the cycle polls again after a pause
        else
            m_confirmacaoPendente = true; // the cycle's Sincronizar acknowledges it
        return leitura;
    }
    return {};
}

QString LeituraAsuan::leDados(QString &vERRO)
{
    m_log(QStringLiteral("Try Balança DATA"));
    QString leitura;
    for (int i = 0; i <= QtdeTagLeitura; ++i) {
        QString valor;
        if (!le(myitemdata[i], valor)) {
            vERRO = ERROR_9997;
            return {};
        }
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
    std::scoped_lock lock(m_lock);
    if (myconnectionhandle != -1 && item != -1 &&
        m_opc->ReadOPCItem(myconnectionhandle, mygrouphandle, item, valor))
        return true;
    m_semResposta = true;
    return false;
}

bool LeituraAsuan::escreve(int32_t item, const char *valor)
{
    std::scoped_lock lock(m_lock);
    if (myconnectionhandle == -1 || item == -1)
        return false;
    return m_opc->WriteOPCItem(myconnectionhandle, mygrouphandle, item, QByteArray(valor));
}

// --- the GUI thread ---------------------------------------------------------------------

QString LeituraAsuan::Aguardando()
{
    if (!m_parado) {
        escreve(myitemwrite, "1");
        m_log(QStringLiteral("DSR: ") + m_tags.TagWrite + QStringLiteral(" = 1"));
    }
    return QStringLiteral("ERP Disponível - Aguardando Retorno...");
}

QString LeituraAsuan::Sincronizar()
{
    escreve(myitemwrite, "0");
    m_log(QStringLiteral("DSR: ") + m_tags.TagWrite + QStringLiteral(" = 0"));
    escreve(myitemident, "0");
    m_log(QStringLiteral("DTR: ") + m_tags.TagRead + QStringLiteral(" = 0"));
    m_confirmacaoPendente = false;
    return QStringLiteral("Processando Retorno...");
}

void LeituraAsuan::paraEsteira()
{
    m_parado = true; // a ready queued before the stop must not follow it
    escreve(myitemwrite, "0");
}

void LeituraAsuan::fechaLinks()
{
    m_fechado = true;
    std::scoped_lock lock(m_lock);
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
    if (m_ultimaReligacao.isValid() && !m_ultimaReligacao.hasExpired(intervaloReligacaoMs))
        return;
    m_ultimaReligacao.start();
    {
        std::scoped_lock lock(m_lock);
        if (m_fechado)
            return;
        desconecta();
        QString nome;
        if (conecta(nome) != Falha::Nenhuma)
            return;
    }
    m_log(QStringLiteral("Info: conexão com o servidor OPC restabelecida: ") + m_tags.TagServer);
    escreve(myitemwrite, "1");
    m_log(QStringLiteral("DSR: ") + m_tags.TagWrite + QStringLiteral(" = 1"));
}
