#pragma once

#include <QLocale>
#include <QString>

// The format settings of the plants the module serves: decimal separator ",",
// thousands separator ".", short date "dd/mm/yyyy". Every conversion of numbers and
// dates to or from text "with the process's format settings" goes through here.
const QLocale &plantLocale();

QString formatShortDate(const QDate &date);           // dd/MM/yyyy
QString formatDateTime(const QDateTime &dateTime);    // dd/MM/yyyy hh:mm:ss
QString formatNumber(double value, int decimals);     // 1.234,500 for (1234.5, 3)
