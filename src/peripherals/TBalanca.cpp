/*
 * Turns a scale's text into a weight and says whether that weight is stable. For TCP,
 * geraStringLeitura gathers the stream and cuts at most one frame per call; processarString parses
 * a frame and compares it with the one before. The previous weight and its stability carry over
 * between calls, so an object serves one scale and needs its frames in order of arrival.
 */
#include "TBalanca.h"

#include "PlantLocale.h"
#include "RotinasNumeros.h"

#include <cmath>

namespace {

// The weight field converted with the plant's format: blanks around the digits are
// accepted, a blank or a thousands separator inside them is not.
std::optional<double> converte(const QString &campo)
{
    static const QLocale formato = [] {
        QLocale l = plantLocale();
        l.setNumberOptions(l.numberOptions() | QLocale::RejectGroupSeparator);
        return l;
    }();
    bool ok = false;
    const double v = formato.toDouble(campo.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

void removePrimeiro(QString &texto, QChar c)
{
    const qsizetype i = texto.indexOf(c);
    if (i >= 0)
        texto.remove(i, 1);
}

} // namespace

bool TBalanca::processarString(const QString &stringBalanca)
{
    QString s = stringBalanca;
    const qsizetype b = TamanhoBuffer;
    if (b >= 1 && s.size() > b) {
        s.truncate(b);
    } else if (b >= 1 && s.size() < b) {
        // A short frame repeats the last result and leaves the count of equal weights as it was.
        FPeso = FPesoAnterior;
        FPesoEstavel = FPesoEstavelAnterior;
        return false;
    }

    QString t = s;
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    QString w = PosicaoInicioPeso >= 1 && TamanhoPeso >= 1
                    ? t.mid(PosicaoInicioPeso - 1, TamanhoPeso)
                    : QString();
    // The separators are dropped and the decimals come from CasasDecimaisPeso: "001,250" with 3
    // gives 1250 / 1000 = 1.25.
    removePrimeiro(w, QLatin1Char(','));
    removePrimeiro(w, QLatin1Char('.'));
    QString x = w;
    removePrimeiro(x, QLatin1Char('.'));
    x.remove(QLatin1Char(' '));

    double valor = FPesoAnterior;
    bool lido = false;
    // A sign or a letter in the field makes the two texts differ, and the frame gives no weight.
    if (SomenteNumeros(w) == x) {
        const double escala = std::pow(10.0, CasasDecimaisPeso); // 0 only past -300 decimals
        if (const std::optional<double> v = converte(w); v && escala > 0) {
            valor = *v / escala;
            lido = true;
        }
    }
    FPeso = valor;
    // A frame whose field gave no weight kept the previous one above, so it also counts as equal.
    // With QuantidadeVerificacoesPeso at 3, a new weight becomes stable at its third repetition.
    if (FPeso == FPesoAnterior)
        ++m_vezesVerificado;
    else
        m_vezesVerificado = 0;

    const qsizetype posicao = PosicaoCaracterEstabilizacao;
    const bool caractereEstavel = posicao >= 1 && posicao <= s.size() &&
                                  QStringView(s).mid(posicao - 1, 1) == CaracterPesoEstavel;
    if (UtilizaEstabilizacaoBalanca == 1 && caractereEstavel)
        FPesoEstavel = true;
    else
        FPesoEstavel =
            UtilizaEstabilizacaoBalanca == 0 && m_vezesVerificado >= QuantidadeVerificacoesPeso;
    // A required count of 0 would be met at once, so without a stability character it means not
    // stable.
    if (QuantidadeVerificacoesPeso == 0 && UtilizaEstabilizacaoBalanca == 0)
        FPesoEstavel = false;
    if (UtilizaProtocoloPrt1)
        FPesoEstavel = true;

    FPesoAnterior = FPeso;
    FPesoEstavelAnterior = FPesoEstavel;
    return lido;
}

std::optional<QString> TBalanca::geraStringLeitura(const QString &str)
{
    const qsizetype n = TamanhoBuffer > 0 ? TamanhoBuffer : 25;
    FStringSerial += str;
    if (FStringSerial.size() < n)
        return std::nullopt; // held below a frame's length, which is at most 32767
    QString resultado;
    // a code of 0 (none set) or beyond the 8-bit characters a stream carries is never found
    const qsizetype a = CaracterInicioString >= 1 && CaracterInicioString <= 0xFF
                            ? FStringSerial.indexOf(QChar(CaracterInicioString))
                            : -1;
    if (a >= 0) {
        if (FStringSerial.size() - (a + 1) < n) {
            // The frame has started but is not whole: what precedes the start character goes, and
            // the character itself stays to be found by the next call.
            FStringSerial.remove(0, a);
        } else {
            resultado = FStringSerial.mid(a + 1, n);
            FStringSerial.remove(0, a + 1 + n);
        }
    }
    if (FStringSerial.size() > tamanhoMaximoBuffer)
        FStringSerial = FStringSerial.right(tamanhoMaximoBuffer);
    return resultado;
}
