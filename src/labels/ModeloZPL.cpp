/*
 * Turns a label program into a list of pieces once, then builds each row's label by walking that
 * list. The constructor scans the program from left to right and records spans of literal text,
 * markers tied to a column index, and zero-length pieces where a field's data starts and ends.
 * Filling keeps the state of the current field as it walks, since a value is written differently
 * inside and outside a field. Text pieces are spans into the stored program, so the program and
 * the list must change together.
 */
#include "ModeloZPL.h"

#include "U_KORVA.h"

#include <QHash>

namespace {

// The space at the end is part of the prefix: "<<UNICODE NOME>>" asks for column NOME converted,
// while "<<UNICODENOME>>" asks for a column called UNICODENOME.
const QString Unicode = QStringLiteral("UNICODE ");

bool temComando(QStringView valor)
{
    return valor.contains(QLatin1Char('^')) || valor.contains(QLatin1Char('~'));
}

// Field data in the field-hex form: "^" and "~" (and the indicator itself, where this
// station chose the form) as the indicator and two hexadecimal digits.
void escreveEscapado(QString &saida, QStringView valor, QChar indicador, bool escapaIndicador)
{
    // With "_" as indicator, "A^B" becomes "A_5EB". With `escapaIndicador` on, "A_B" becomes
    // "A_5FB"; with it off, "A_B" stays as it is.
    for (const QChar c : valor) {
        if (c == QLatin1Char('^') || c == QLatin1Char('~') || (escapaIndicador && c == indicador)) {
            saida += indicador;
            saida += QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            saida += c;
        }
    }
}

} // namespace

ModeloZPL::ModeloZPL(const QString &modelo, const QStringList &colunas) : m_modelo(modelo)
{
    QHash<QString, int> porNome; // upper-cased name → first column of that name
    for (int i = colunas.size() - 1; i >= 0; --i)
        porNome.insert(colunas[i].toUpper(), i); // the first column of a name wins
    // Whether a marker in the column's exact case was seen, kept apart for the plain and the
    // UNICODE form because one does not enable the other.
    std::vector<bool> exato(size_t(colunas.size())), exatoUnicode(size_t(colunas.size()));

    const qsizetype n = modelo.size();
    qsizetype texto = 0; // start of the literal text not yet taken
    bool emCampo = false;
    QChar fhPendente; // the program's ^FH for the next field
    // Ends the pending literal at `ate` and starts the next one there; an empty stretch leaves no
    // piece.
    const auto fechaTexto = [&](qsizetype ate) {
        if (ate > texto)
            m_pecas.push_back({Tipo::Texto, texto, ate - texto, -1, {}});
        texto = ate;
    };

    for (qsizetype i = 0; i < n;) {
        const QChar c = modelo[i];
        if (c == QLatin1Char('<') && i + 1 < n && modelo[i + 1] == QLatin1Char('<')) {
            const qsizetype fim = modelo.indexOf(QLatin1String(">>"), i + 2);
            if (fim >= 0) {
                const QStringView nome = QStringView(modelo).mid(i + 2, fim - i - 2);
                const bool unicode = nome.startsWith(Unicode, Qt::CaseInsensitive);
                const QStringView nomeColuna = unicode ? nome.mid(Unicode.size()) : nome;
                const auto coluna = porNome.constFind(nomeColuna.toString().toUpper());
                // An unknown name falls through as text and the scan moves on by one character
                // only, so in "<<A<<PESO>>" the inner "<<PESO>>" is still found.
                if (coluna != porNome.cend()) {
                    const int col = coluna.value();
                    fechaTexto(i);
                    m_pecas.push_back(
                        {unicode ? Tipo::ValorUnicode : Tipo::Valor, i, fim + 2 - i, col, {}});
                    if (nomeColuna == colunas[col] && (!unicode || nome.startsWith(Unicode)))
                        (unicode ? exatoUnicode : exato)[size_t(col)] = true;
                    i = fim + 2;
                    texto = i;
                    continue;
                }
            }
        }
        if (c == QLatin1Char('^') && i + 2 < n) {
            const QString comando = modelo.mid(i + 1, 2).toUpper();
            if (emCampo) { // a field's data ends at the next command
                fechaTexto(i);
                m_pecas.push_back({Tipo::FimCampo, i, 0, -1, {}});
                emCampo = false;
            }
            if (comando == QLatin1String("FD") || comando == QLatin1String("FV")) {
                // The piece goes before "^FD" itself, which stays in the text that follows, so
                // that filling can still put "^FH_" ahead of the command.
                fechaTexto(i);
                m_pecas.push_back({Tipo::InicioCampo, i, 0, -1, fhPendente});
                emCampo = true;
                i += 3;
                continue;
            }
            if (comando == QLatin1String("FH")) {
                // "^FH" followed at once by another command, or by the end, means the indicator
                // "_". The command itself stays in the text, and its indicator holds until "^FS".
                const QChar a = i + 3 < n ? modelo[i + 3] : QChar();
                fhPendente = (a.isNull() || a == QLatin1Char('^') || a == QLatin1Char('~'))
                                 ? QLatin1Char('_')
                                 : a;
            } else if (comando == QLatin1String("FS")) {
                fhPendente = QChar();
            }
        }
        ++i;
    }
    fechaTexto(n);
    if (emCampo)
        m_pecas.push_back({Tipo::FimCampo, n, 0, -1, {}});

    // a marker whose column the program never names in the column's own case stays text
    for (Peca &p : m_pecas) {
        // The piece kept the marker's span, so as text it prints just as written. This waits for
        // the end of the scan because the exact-case marker may come later: "<<peso>> <<PESO>>"
        // fills both for column PESO.
        if ((p.tipo == Tipo::Valor && !exato[size_t(p.coluna)]) ||
            (p.tipo == Tipo::ValorUnicode && !exatoUnicode[size_t(p.coluna)]))
            p.tipo = Tipo::Texto;
    }
}

QString ModeloZPL::preenche(const QStringList &valores) const
{
    const auto valor = [&](const Peca &p) -> QString {
        const QString v = p.coluna < valores.size() ? valores[p.coluna] : QString();
        return p.tipo == Tipo::ValorUnicode ? HexParaUnicode(v.toLatin1()) : v;
    };

    QString saida;
    qsizetype tamanho = m_modelo.size();
    for (const QString &v : valores)
        tamanho += v.size();
    saida.reserve(tamanho + 16);

    bool emCampo = false;
    QChar indicador;    // the field's hex indicator; none: the field is written as it is
    bool nosso = false; // this station put the field in the hex form
    for (size_t k = 0; k < m_pecas.size(); ++k) {
        const Peca &p = m_pecas[k];
        switch (p.tipo) {
        case Tipo::Texto: {
            const QStringView texto = QStringView(m_modelo).mid(p.inicio, p.tamanho);
            if (nosso) { // the program's own text: its indicator characters only
                for (const QChar c : texto) {
                    if (c == indicador)
                        saida += QLatin1String("_5F");
                    else
                        saida += c;
                }
            } else {
                saida += texto;
            }
            break;
        }
        case Tipo::InicioCampo:
            emCampo = true;
            indicador = p.indicadorHex;
            nosso = false;
            if (indicador.isNull()) {
                // Looks ahead to the field's end, because "^FH_" has to be out before "^FD" and
                // the value that calls for it may come later. With "^FDLOTE_<<X>>^FS" and X as
                // "A^1" the result is "^FH_^FDLOTE_5FA_5E1^FS".
                for (size_t j = k + 1; j < m_pecas.size() && m_pecas[j].tipo != Tipo::FimCampo;
                     ++j) {
                    const Peca &q = m_pecas[j];
                    if ((q.tipo == Tipo::Valor || q.tipo == Tipo::ValorUnicode) &&
                        temComando(valor(q))) {
                        nosso = true;
                        indicador = QLatin1Char('_');
                        saida += QLatin1String("^FH_");
                        break;
                    }
                }
            }
            break;
        case Tipo::FimCampo:
            emCampo = false;
            indicador = QChar();
            nosso = false;
            break;
        case Tipo::Valor:
        case Tipo::ValorUnicode: {
            const QString v = valor(p);
            if (!emCampo) {
                QString limpo = v;
                limpo.remove(QLatin1Char('^')).remove(QLatin1Char('~'));
                saida += limpo;
            } else if (!indicador.isNull()) {
                // With the program's own indicator `nosso` is false, and a value's indicator
                // characters go through unchanged.
                escreveEscapado(saida, v, indicador, nosso);
            } else {
                saida += v;
            }
            break;
        }
        }
    }
    return saida;
}
