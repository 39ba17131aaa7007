/*
 * Turns text into its digits or into a number, following the plant's locale for the number.
 */
#include "RotinasNumeros.h"

#include "PlantLocale.h"

QString SomenteNumeros(const QString &texto)
{
    QString digitos;
    for (const QChar c : texto) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digitos += c;
    }
    return digitos;
}

double TextoParaNumero(const QString &texto, double padrao)
{
    // With a decimal comma, "1.234,5" is converted as "1234,5" and gives 1234.5.
    QString t = texto;
    // the thousands separators go before the conversion
    if (plantLocale().decimalPoint() == QLatin1String(","))
        t.remove(QLatin1Char('.'));
    bool ok = false;
    const double valor = plantLocale().toDouble(t.trimmed(), &ok);
    return ok ? valor : padrao;
}
