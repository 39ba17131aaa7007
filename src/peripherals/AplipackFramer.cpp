#include "AplipackFramer.h"

#include "ReadingFramer.h"

namespace {

bool ehFimDeLinha(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

QStringList AplipackFramer::feed(QByteArrayView bytes, const Log &log)
{
    QStringList messages;
    for (const char byte : bytes) {
        const QChar c = QChar::fromLatin1(byte);
        if (ehFimDeLinha(c)) {
            fimDeLinha(messages, log);
            continue;
        }
        if (m_descartando || (m_buffer.isEmpty() && c.isSpace()))
            continue;
        m_buffer += c;
        if (m_porFimDeLinha) {
            if (m_buffer.size() > tamanhoMaximo) {
                if (log)
                    log(ReadingFramer::describeDropped(m_buffer, true));
                m_buffer.clear();
                m_descartando = true;
            }
        } else if (m_buffer.size() == posicoesLayout) {
            messages << m_buffer.trimmed();
            m_buffer.clear();
            m_restoPossivel = true;
        }
    }
    return messages;
}

void AplipackFramer::fimDeLinha(QStringList &messages, const Log &log)
{
    if (!m_porFimDeLinha) {
        m_porFimDeLinha = true;
        if (m_restoPossivel && !m_buffer.isEmpty()) {
            if (log)
                log(QStringLiteral("resto da mensagem anterior, ") +
                    ReadingFramer::describeDropped(m_buffer, false));
            m_buffer.clear();
        }
    }
    m_restoPossivel = false;
    m_descartando = false;
    const QString message = m_buffer.trimmed();
    m_buffer.clear();
    if (!message.isEmpty())
        messages << message;
}

QStringList AplipackFramer::idle()
{
    if (m_porFimDeLinha || !m_buffer.contains(naoLido))
        return {};
    const QString message = m_buffer.trimmed();
    m_buffer.clear();
    m_restoPossivel = true;
    return {message};
}

void AplipackFramer::dropPending(const Log &log)
{
    if (!m_buffer.isEmpty() && log)
        log(QStringLiteral("mensagem incompleta no encerramento, ") +
            ReadingFramer::describeDropped(m_buffer, false));
    m_buffer.clear();
    m_restoPossivel = false;
    m_descartando = false;
}
