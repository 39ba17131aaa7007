/*
 * Writes numbers with one shared Brazilian Portuguese locale, built on first use, and dates with
 * fixed patterns, so the system's own locale settings play no part.
 */
#include "PlantLocale.h"

#include <QDateTime>

const QLocale &plantLocale()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

QString formatShortDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString formatDateTime(const QDateTime &dateTime)
{
    return dateTime.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

QString formatNumber(double value, int decimals)
{
    return plantLocale().toString(value, 'f', decimals);
}
