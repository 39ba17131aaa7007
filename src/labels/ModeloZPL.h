#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// A ZPL label program read once for a layout's result columns, then filled for each row.
//
// Markers: "<<NAME>>" and "<<UNICODE NAME>>" (the value read as hexadecimal UTF-16LE) are
// replaced, ignoring case, by the value of the column NAME when the program holds that
// marker in the column's own case; other text stays as it is. Values are inserted once and
// never read as markers again.
//
// Values come from outside (readings, descriptions): they must print as text, never act as
// printer commands. In a field's data a value holding "^" or "~" is written in the field-hex
// form: "^FH_" goes before the field's "^FD" and the field's data is escaped ("_5E", "_7E",
// "_5F"); a field the program already marks with "^FH" keeps its indicator and only "^" and
// "~" are escaped. Outside a field's data, "^" and "~" are left out of the value.
class ModeloZPL
{
public:
    ModeloZPL(const QString &modelo, const QStringList &colunas);

    // The label for one row: `valores` in the order of the columns.
    QString preenche(const QStringList &valores) const;

private:
    enum class Tipo { Texto, Valor, ValorUnicode, InicioCampo, FimCampo };
    struct Peca
    {
        Tipo tipo;
        qsizetype inicio = 0, tamanho = 0; // Texto: the span of the program
        int coluna = -1;                   // Valor, ValorUnicode
        QChar indicadorHex;                // InicioCampo: the program's own ^FH indicator, or none
    };

    QString m_modelo;
    std::vector<Peca> m_pecas;
};
