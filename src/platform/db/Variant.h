#pragma once

#include <QVariant>

// Values travel between the database and the code as QVariant:
// null (a default-constructed QVariant), integer (int or qlonglong), float (double),
// text (QString), date-time (QDateTime) and bytes (QByteArray).
using Variant = QVariant;
