#pragma once

#include <QString>

// Draws a new box number: the next value of KORVA_PCP.SQ_NUMERO_CAIXA in the company's
// picture (eight zero-filled digits without one), followed by the line's factory code as
// "000" when the company asks for it. Returns an empty text on any failure; the caller
// carries on with it.
//
// codigoFabrica receives the factory code read from the line; when that read fails it
// keeps what it held (the label job fills a label parameter from it).
QString GeraNumeroCaixa(double idLinhaProducao, const QString &databaseName,
                        QString *codigoFabrica = nullptr);

// The same numbering for a station that numbers box after box of its lines: a line's factory
// code and its company's picture are read once, and each box then only draws its counter.
class NumeracaoCaixa
{
public:
    explicit NumeracaoCaixa(QString databaseName) : m_databaseName(std::move(databaseName)) {}
    QString proxima(double idLinhaProducao, QString *codigoFabrica = nullptr);

private:
    struct Linha
    {
        double id = 0;
        QString fabrica;
        bool fabricaLida = false; // false when it could not be read
        QString picture;
        double imprimeEmpresa = 0;
        bool lida = false; // the company's numbering parameters were read
    };
    QString m_databaseName;
    Linha m_linha; // the line of the last box
};
