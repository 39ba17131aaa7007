#include "ReadingFramer.h"

#include <vector>

namespace {

constexpr qsizetype caracteresMostrados = 40;
constexpr qsizetype antesDoPeso = ReadingFramer::tamanhoCabecalho + 1; // header and separator

bool ehDigito(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool ehFimDeLinha(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// Product code and pre-label (positions 1-19) and pieces (23-24), counted from 0.
bool posicaoDeDigito(qsizetype i)
{
    return i < 19 || i == 22 || i == 23;
}

qsizetype ultimoFimDeLinha(const QString &texto, qsizetype de, qsizetype ate)
{
    for (qsizetype i = ate - 1; i >= de; --i) {
        if (ehFimDeLinha(texto[i]))
            return i;
    }
    return -1;
}

} // namespace

int ReadingFramer::errosCabecalho(QStringView cabecalho)
{
    int erros = 0;
    for (qsizetype i = 0; i < tamanhoCabecalho && i < cabecalho.size(); ++i) {
        if (posicaoDeDigito(i) && !ehDigito(cabecalho[i]))
            ++erros;
    }
    return erros;
}

QStringList ReadingFramer::feed(QByteArrayView bytes, const Log &log)
{
    m_buffer += QString::fromLatin1(bytes);
    const qsizetype size = m_buffer.size();

    QStringList readings;
    qsizetype pos = 0;        // first character not decided yet
    qsizetype dropStart = 0;  // start of the run being dropped, [dropStart, pos)
    bool dropOverCap = false; // part of that run went because of the cap
    const auto drop = [&](qsizetype upTo, bool overCap) {
        dropOverCap = dropOverCap || overCap;
        pos = upTo;
    };
    const auto reportDropped = [&] {
        if (pos > dropStart && log)
            log(describeDropped(QStringView(m_buffer).mid(dropStart, pos - dropStart),
                                dropOverCap));
        dropStart = pos;
        dropOverCap = false;
    };

    std::vector<qsizetype> naoDigitos; // non-digits in [pos, pos + i)
    for (;;) {
        const qsizetype end = m_buffer.indexOf(QLatin1Char('g'), pos + antesDoPeso);
        if (end < 0) {
            // a reading still to come starts after the last line end, and late enough to
            // end under the cap
            const qsizetype fimDeLinha = ultimoFimDeLinha(m_buffer, pos, size);
            if (fimDeLinha >= 0) {
                drop(fimDeLinha + 1, false);
                m_excesso = false;
            }
            if (size - pos >= tamanhoMaximo) {
                drop(size - tamanhoMaximo + 1, true);
                m_excesso = true;
            }
            break;
        }
        const qsizetype fimDeLinha = ultimoFimDeLinha(m_buffer, pos, end);
        if (fimDeLinha >= 0) {
            drop(fimDeLinha + 1, false);
            m_excesso = false;
            continue;
        }

        // every start in [pos, end - antesDoPeso] ends on this "g": the layout chooses
        naoDigitos.assign(size_t(end - pos + 1), 0);
        for (qsizetype i = pos; i < end; ++i)
            naoDigitos[size_t(i - pos + 1)] = naoDigitos[size_t(i - pos)] + !ehDigito(m_buffer[i]);
        qsizetype melhor = -1;
        int melhorCabecalho = 0;
        qsizetype melhorPeso = 0;
        for (qsizetype s = pos; s <= end - antesDoPeso; ++s) {
            const int cabecalho = errosCabecalho(QStringView(m_buffer).mid(s, tamanhoCabecalho));
            const qsizetype peso =
                naoDigitos[size_t(end - pos)] - naoDigitos[size_t(s + antesDoPeso - pos)];
            if (melhor < 0 || cabecalho < melhorCabecalho ||
                (cabecalho == melhorCabecalho && peso < melhorPeso)) {
                melhor = s;
                melhorCabecalho = cabecalho;
                melhorPeso = peso;
            }
        }

        // a buffer that starts inside an over-long reading keeps it only for a better start
        const bool continuaExcesso = m_excesso && melhor == pos;
        m_excesso = false;
        if (continuaExcesso || end + 1 - melhor > tamanhoMaximo) {
            drop(end + 1, true);
            continue;
        }
        if (melhorCabecalho > maximoErrosCabecalho) {
            drop(end + 1 - antesDoPeso, false); // no reading ends on this "g"
            continue;
        }
        drop(melhor, false);
        reportDropped();
        readings << m_buffer.mid(melhor, end + 1 - melhor);
        pos = end + 1;
        dropStart = pos;
    }
    reportDropped();
    m_buffer.remove(0, pos);
    return readings;
}

QString ReadingFramer::describeDropped(QStringView dropped, bool overCap)
{
    return describeDropped(dropped, dropped.size(), overCap);
}

QString ReadingFramer::describeDropped(QStringView inicio, qsizetype tamanho, bool overCap)
{
    QString shown;
    for (const QChar c : inicio.left(caracteresMostrados)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    if (tamanho > caracteresMostrados)
        shown += QStringLiteral("...");
    // one pass over the markers: the dropped text may hold "%" markers of its own
    return QStringLiteral("descartados %1 caracteres%2: \"%3\"")
        .arg(QString::number(tamanho),
             overCap ? QStringLiteral(" (leitura acima de %1 caracteres)").arg(tamanhoMaximo)
                     : QString(),
             shown);
}
