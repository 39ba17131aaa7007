#pragma once

#include "TEtiqueta.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class Query;

// A recorded box's label that no printer has taken yet. The request is written in the box's
// own transaction and deleted once the label is printed, so a station killed between the
// commit and the print, or a print the printer refused, leaves it behind; the station
// prints what it owes when its reading thread starts.
namespace EtiquetaDevida {

// The insert `registra` runs; the caller prepares it once on the box's connection.
extern const char *const SqlRegistra;

// Stores `etq` as owed for its box (etq.idEtiquetaDevida), in the caller's transaction.
void registra(Query &insert, const QString &estacao, const TEtiqueta &etq);

// The label of box `idLoteEntrada` is printed: its mark goes. A database that went away is
// waited for (every `pausaMs`) as long as `continuar` says so; false when the mark stays.
bool quita(const QString &databaseName, double idLoteEntrada, int pausaMs,
           const std::function<bool()> &continuar);

// Starts a label job for each label `estacao` owes whose job is not running in this
// process; returns how many were started.
int imprimePendentes(const QString &databaseName, const QString &estacao);

// The request as stored, and back; nullopt for bytes this station did not write.
QByteArray serializa(const TEtiqueta &etq);
std::optional<TEtiqueta> desserializa(const QByteArray &dados);

// A job printing an owed label holds its box for as long as it runs, so the start of the
// reading thread never starts a second job for it.
class EmAndamento
{
public:
    explicit EmAndamento(double idLoteEntrada);
    ~EmAndamento();
    EmAndamento(const EmAndamento &) = delete;
    EmAndamento &operator=(const EmAndamento &) = delete;

private:
    double m_id;
};

} // namespace EtiquetaDevida
