#include "AplipackFramer.h"

#include "Digits.h"
#include "ReadingFramer.h"

namespace {

constexpr qsizetype caracteresMostrados = 40;

bool ehFimDeLinha(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// Whether a part of a stretch can be a message of its own: "NO LEIDO", or the layout's
// product code and a weight (digits, at most one decimal point) where the layout has them.
bool pareceMensagem(QStringView parte)
{
    if (parte.contains(AplipackFramer::naoLido))
        return true;
    if (parte.size() < AplipackFramer::posicoesLayout || !isAsciiDigits(parte.mid(10, 6)))
        return false;
    int digitos = 0;
    int pontos = 0;
    for (const QChar c : parte.mid(20, 5).trimmed()) {
        if (c >= u'0' && c <= u'9')
            ++digitos;
        else if (c == u'.' || c == u',')
            ++pontos;
        else
            return false;
    }
    return digitos > 0 && pontos <= 1;
}

// The stretch as two or more equal parts that each can be a message (the shortest parts
// that still hold a layout first); none when there are no such parts.
QStringList partesIguais(QStringView trecho)
{
    for (qsizetype partes = trecho.size() / AplipackFramer::posicoesLayout; partes >= 2; --partes) {
        if (trecho.size() % partes != 0)
            continue;
        const qsizetype tamanho = trecho.size() / partes;
        bool todas = true;
        for (qsizetype i = 0; i < partes && todas; ++i)
            todas = pareceMensagem(trecho.mid(i * tamanho, tamanho));
        if (!todas)
            continue;
        QStringList mensagens;
        for (qsizetype i = 0; i < partes; ++i)
            mensagens << trecho.mid(i * tamanho, tamanho).trimmed().toString();
        return mensagens;
    }
    return {};
}

} // namespace

QStringList AplipackFramer::separaMensagens(QStringView trecho)
{
    // blanks before a message never were its first position (the screen trims what it keeps)
    qsizetype primeiro = 0;
    while (primeiro < trecho.size() && trecho[primeiro].isSpace())
        ++primeiro;
    const QStringView semBrancosAntes = trecho.mid(primeiro);
    const QStringView aparado = semBrancosAntes.trimmed();
    if (aparado.isEmpty())
        return {};
    // blanks at the end may be the last message's own positions, or padding after it
    for (const QStringView texto : {semBrancosAntes, aparado}) {
        const QStringList partes = partesIguais(texto);
        if (!partes.isEmpty())
            return partes;
    }

    const qsizetype naoLidoEm = aparado.indexOf(naoLido);
    if (naoLidoEm < 0)
        return {aparado.toString()};
    // what stands before and after "NO LEIDO" is its own message only when it is at least
    // a layout; a shorter piece is part of the "NO LEIDO" message
    const qsizetype inicio = naoLidoEm >= posicoesLayout ? naoLidoEm : 0;
    qsizetype fim = naoLidoEm + naoLido.size();
    while (fim < aparado.size() && aparado[fim].isSpace())
        ++fim;
    if (aparado.size() - fim < posicoesLayout)
        fim = aparado.size();
    QStringList mensagens;
    if (inicio > 0)
        mensagens += separaMensagens(aparado.left(inicio));
    mensagens << aparado.mid(inicio, fim - inicio).trimmed().toString();
    mensagens += separaMensagens(aparado.mid(fim));
    return mensagens;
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
