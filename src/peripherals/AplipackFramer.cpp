#include "AplipackFramer.h"

#include "Digits.h"
#include "ReadingFramer.h"

namespace {

constexpr qsizetype caracteresMostrados = 40;

bool ehFimDeLinha(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// Positions 21-25 as a weight: digits, at most one decimal point.
bool temPeso(QStringView campo)
{
    int digitos = 0;
    int pontos = 0;
    for (const QChar c : campo.trimmed()) {
        if (c >= u'0' && c <= u'9')
            ++digitos;
        else if (c == u'.' || c == u',')
            ++pontos;
        else
            return false;
    }
    return digitos > 0 && pontos <= 1;
}

// How a box's message begins: the layout's product code (positions 11-16) and weight (21-25).
bool comecaComoCaixa(QStringView texto)
{
    return texto.size() >= AplipackFramer::posicoesLayout && isAsciiDigits(texto.mid(10, 6)) &&
           temPeso(texto.mid(20, 5));
}

// The first position from `de` where a box's message begins; -1 when there is none.
qsizetype proximaCaixa(QStringView texto, qsizetype de)
{
    for (qsizetype i = de; i + AplipackFramer::posicoesLayout <= texto.size(); ++i) {
        if (comecaComoCaixa(texto.mid(i)))
            return i;
    }
    return -1;
}

} // namespace

QStringList AplipackFramer::separaMensagens(QStringView trecho)
{
    // blanks before a message never were its first position (the screen trims what it keeps)
    const QStringView aparado = trecho.trimmed();
    if (aparado.isEmpty())
        return {};

    const qsizetype naoLidoEm = aparado.indexOf(naoLido);
    if (naoLidoEm >= 0) {
        // what stands before "NO LEIDO" is a message of its own only when it is at least a
        // layout; the "NO LEIDO" message ends where a box's begins or, without one, before
        // a layout's worth of text
        const qsizetype inicio = naoLidoEm >= posicoesLayout ? naoLidoEm : 0;
        qsizetype fim = naoLidoEm + naoLido.size();
        while (fim < aparado.size() && aparado[fim].isSpace())
            ++fim;
        if (const qsizetype caixa = proximaCaixa(aparado, fim); caixa >= 0)
            fim = caixa;
        else if (aparado.size() - fim < posicoesLayout)
            fim = aparado.size();
        QStringList mensagens;
        if (inicio > 0)
            mensagens += separaMensagens(aparado.left(inicio));
        mensagens << aparado.mid(inicio, fim - inicio).trimmed().toString();
        mensagens += separaMensagens(aparado.mid(fim));
        return mensagens;
    }

    // the next message begins where a box's does, a layout or more on
    const qsizetype caixa = proximaCaixa(aparado, posicoesLayout);
    if (caixa < 0)
        return {aparado.toString()};
    return QStringList{aparado.left(caixa).trimmed().toString()} +
           separaMensagens(aparado.mid(caixa));
}

QStringList AplipackFramer::feed(QByteArrayView bytes, const Log &log)
{
    QStringList messages;
    for (const char byte : bytes) {
        const QChar c = QChar::fromLatin1(byte);
        if (ehFimDeLinha(c)) {
            messages += fechaTrecho(log);
        } else if (!stretchOpen() && c.isSpace()) {
            // blanks between messages open no stretch
        } else if (m_buffer.size() < tamanhoMaximo) {
            m_buffer += c;
        } else {
            if (m_inicioExcedente.size() < caracteresMostrados)
                m_inicioExcedente += c;
            ++m_excedentes;
        }
    }
    return messages;
}

QStringList AplipackFramer::idle(const Log &log)
{
    return stretchOpen() ? fechaTrecho(log) : QStringList();
}

QStringList AplipackFramer::connectionEnded(const Log &log)
{
    if (!stretchOpen())
        return {};
    const QStringView aparado = QStringView(m_buffer).trimmed();
    if (aparado.size() >= posicoesLayout || aparado.contains(naoLido))
        return fechaTrecho(log);
    if (log)
        log(QStringLiteral("mensagem incompleta no encerramento, ") +
            ReadingFramer::describeDropped(m_buffer, false));
    m_buffer.clear();
    return {};
}

QStringList AplipackFramer::fechaTrecho(const Log &log)
{
    if (m_excedentes > 0 && log)
        log(ReadingFramer::describeDropped(m_inicioExcedente, m_excedentes, true));
    const QStringList messages = separaMensagens(m_buffer);
    m_buffer.clear();
    m_excedentes = 0;
    m_inicioExcedente.clear();
    return messages;
}
