#pragma once

#include <QByteArray>

typedef struct pg_conn PGconn;

// The days the station benchmarks measure on: each a database of its own, a copy of the
// benchmark's database with rows of a day filled in, as a busy line records them.
namespace BenchDays {

// `rows` rows of the day `daysAgo` days before today for the order item `item` (its line),
// the pre-labels numbered from `firstPreLabel`; boxes, lots and samples as the cycle makes them.
void fillDay(PGconn *admin, int rows, int item, int daysAgo, qlonglong firstPreLabel);

// `to` made again as a copy of `from` (the server's administrator on `server`).
void copyDatabase(PGconn *server, const QByteArray &from, const QByteArray &to);

} // namespace BenchDays
