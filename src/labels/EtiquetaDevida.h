#pragma once

#include "TEtiqueta.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class EtiquetaEmAndamento;
class Query;

// A recorded box's label that no printer has taken yet. The request is written in the box's
// own transaction, which also claims it for the station's session, and the mark goes the
// moment a printer takes the label's bytes. A station killed in between, or a label no
// printer took, leaves it owed: it is printed when its box is presented again, or by the
// operator, never by surprise. Every printing claims the label in the database first (a
// session-level lock on the box), so two processes of one station name never print the
// same one. A station changes only its own station's rows.
namespace EtiquetaDevida {

// The insert `registra` runs; the caller prepares it once on the box's connection.
extern const char *const SqlRegistra;

// Stores `etq` as owed for its box (etq.idEtiquetaDevida), in the caller's transaction, and
// claims it for this session.
void registra(Query &insert, const QString &estacao, const TEtiqueta &etq);

// Lets go of the claim of a box whose transaction rolled back (best effort).
void soltaDepoisDeDesfeita(const QString &databaseName, double idLoteEntrada);

// Claims the label of box `id` that `estacao` owes for this session: false when it is not
// owed (printed, set aside) or another session holds it.
bool reclama(const QString &databaseName, double id, const QString &estacao);

// A printer took the label of box `id`: its mark goes. A database that went away is waited
// for (every `pausaMs`) as long as `continuar` says so; false when the mark stays.
bool quita(const QString &databaseName, double id, const QString &estacao, int pausaMs,
           const std::function<bool()> &continuar);

// No printer took it: it stays owed with the reason, unclaimed.
void falha(const QString &databaseName, double id, const QString &estacao, const QString &motivo);

// The operator sets it aside with a reason; false when another session prints it now.
bool dispensa(const QString &databaseName, double id, const QString &estacao,
              const QString &motivo);

struct Devida
{
    double idLoteEntrada = 0;
    QString numeroCaixa;
    QDateTime criada;
    QString motivo; // empty: its first print has not ended
};

// The labels `estacao` owes, oldest first.
QList<Devida> lista(const QString &databaseName, const QString &estacao);

// How many labels `estacao` owes.
int conta(const QString &databaseName, const QString &estacao);

// The layout a stored request's box takes now, chosen from the request's origemLayout as the
// station chooses a box's layout (the station knows how; this library does not).
using LayoutAtual = std::function<double(const TEtiqueta &)>;

// Prints an owed label again, built from the stored request with today's printer port and,
// when the request kept what its layout was chosen from, today's layout (`layoutAtual`): a
// job on that printer (none when the request cannot be read; the reason is stored). When
// today's layout cannot make the label (none, gone, invalid), the job sets it aside as a
// label never to be made, the reason kept with the box.
EtiquetaEmAndamento reimprime(const QString &databaseName, double idLoteEntrada,
                              const QString &estacao, const QString &portaAtual,
                              const LayoutAtual &layoutAtual);

// The request as stored, and back; nullopt for bytes this station did not write.
QByteArray serializa(const TEtiqueta &etq);
std::optional<TEtiqueta> desserializa(const QByteArray &dados);

} // namespace EtiquetaDevida
