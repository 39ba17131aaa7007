#pragma once

#include "Query.h"
#include "Variant.h"

#include <QByteArray>

typedef unsigned int Oid;

// How a bound value travels to libpq: its text (or bytes), and whether it is null or
// binary (bytea).
struct WireValue
{
    QByteArray data;
    bool isNull = false;
    bool isBinary = false;
};

// Converts a bound value for sending; throws DatabaseError naming the parameter when the
// value does not convert to the requested type. A null value is NULL whatever the type; so
// is a blank text bound as Integer, Float or DateTime. A NUL character in a text is sent as
// U+2400 ("␀"): PostgreSQL text cannot hold NUL, and libpq would cut the text there.
WireValue toWire(const QString &name, const Variant &value, ParamType type);

// Converts one result field, in PostgreSQL's text output, to a Variant by column type.
// Timestamps without zone are local wall-clock times; with zone, they arrive in local time.
Variant fromWire(const char *text, int length, Oid type);

// The type fromWire gives the values of a column of this type.
QMetaType::Type typeOfColumn(Oid type);

// For a program's start, before any thread runs (it may set TZ): keeps the local time zone
// loaded so that timestamp conversions do not look it up again for every value.
void keepLocalTimeZoneLoaded();
