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
    const auto falha = [&](const QString &erro, LinhaDoErro linha, const QString &detalhe = {}) {
        m_falhaInicio = detalhe.isEmpty() ? erro : erro + QStringLiteral(" (") + detalhe + ')';
        if (inicio.registraFalha)
            inicio.registraFalha(erro, linha);
        return false;
    };

    try {
        m_opc = std::make_unique<OpcLibrary>(inicio.pastaBiblioteca);
        m_tags = inicio.leTags();
    } catch (const std::exception &e) {
        return falha(ERROR_9994, LinhaDoErro::LinhaSelecionada, QString::fromUtf8(e.what()));
    }

    bool conectado = false;
    {
        std::scoped_lock lock(m_lock);
        myconnectionhandle = m_opc->ConnectOPC(m_tags.TagServer.toLatin1());
        if (myconnectionhandle != -1)
            mygrouphandle = m_opc->AddOPCGroup(myconnectionhandle);
        conectado = myconnectionhandle != -1 && mygrouphandle != -1;
    }
    if (!conectado) {
        showMessageBox(ERROR_9995, QStringLiteral(".:: Advertência ::."), QMessageBox::Warning,
                       QMessageBox::Ok, inicio.janelaAvisos);
        return falha(ERROR_9995, LinhaDoErro::SemLinha, m_tags.TagServer);
    }

    std::unique_lock lock(m_lock);
    const auto adiciona = [&](const QString &nome) {
        const int32_t item = m_opc->AddOPCItem(myconnectionhandle, mygrouphandle, nome.toLatin1());
        if (item != -1)
            ++mynumselecteditems;
        return item;
    };
    myitemwrite = adiciona(m_tags.TagWrite);
    if (myitemwrite == -1) {
        lock.unlock();
        return falha(ERROR_9996, LinhaDoErro::LinhaDaCaixa, m_tags.TagWrite);
    }
    myitemident = adiciona(m_tags.TagIdent);
    if (myitemident == -1) {
        lock.unlock();
        return falha(ERROR_9996, LinhaDoErro::LinhaDaCaixa, m_tags.TagIdent);
    }
    for (int i = 0; i <= QtdeTagLeitura; ++i) {
        // the read structure: one item per character of the reading, the PLC's array
        const QString nome = m_tags.TagRead + '[' + QString::number(i) + ']';
        myitemdata[i] = m_tags.TagRead.trimmed().isEmpty() ? -1 : adiciona(nome);
        if (myitemdata[i] == -1) {
            lock.unlock();
            return falha(ERROR_9993, LinhaDoErro::LinhaSelecionada, nome);
        }
    }
    return true;
}

// --- the reading thread -----------------------------------------------------------------

QString LeituraAsuan::LeituraCaixa(QString &vERRO)
{
    const auto encerrando = [this] { return m_fechado || m_pararSolicitado(); };
    // A pause between polls, ended early by the stop.
    const auto pausa = [&] {
        QDeadlineTimer fim(m_pausaLeituraMs);
        while (!fim.hasExpired() && !encerrando())
            QThread::msleep(std::min<qint64>(10, std::max<qint64>(1, fim.remainingTime())));
    };
    // A failure is reported when the PLC was answering before; while it keeps failing,
    // the step only polls on.
    const auto falhou = [&](const QString &erro) {
        if (encerrando())
            return true;
        if (m_falhando) {
            pausa();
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
    if (myconnectionhandle == -1 || item == -1)
        return false;
    return m_opc->ReadOPCItem(myconnectionhandle, mygrouphandle, item, valor);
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
    escreve(myitemwrite, "1");
    m_log(QStringLiteral("DSR: ") + m_tags.TagWrite + QStringLiteral(" = 1"));
    return QStringLiteral("ERP Disponível - Aguardando Retorno...");
}

QString LeituraAsuan::Sincronizar()
{
    escreve(myitemwrite, "0");
    m_log(QStringLiteral("DSR: ") + m_tags.TagWrite + QStringLiteral(" = 0"));
    escreve(myitemident, "0");
    m_log(QStringLiteral("DTR: ") + m_tags.TagRead + QStringLiteral(" = 0"));
    return QStringLiteral("Processando Retorno...");
}

void LeituraAsuan::paraEsteira()
{
    escreve(myitemwrite, "0");
}

void LeituraAsuan::fechaLinks()
{
    m_fechado = true;
    std::scoped_lock lock(m_lock);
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
