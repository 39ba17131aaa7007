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
// value does not convert to the requested type.
WireValue toWire(const QString &name, const Variant &value, ParamType type);

// Converts one result field, in PostgreSQL's text output, to a Variant by column type.
Variant fromWire(const char *text, int length, Oid type);
