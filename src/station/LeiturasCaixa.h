#pragma once

#include "Variant.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class BoxReadStep;
class Record;
class TF_ProducaoAutomatizada;

// What the reading thread lends the read step it is being created for.
struct LigacaoThread
{
    std::function<bool()> pararSolicitado;
    std::function<QString()> FStringAnterior; // the cycle's previous reading
    // A failed start-up of the links: vERRO and its row (no row when the line is null).
    std::function<void(const QString &vERRO, const Variant &idLinha, bool gravaLinha)>
        registraFalhaInicio;
};

// The one place that knows the kinds of line: picks the read step for the line selected on
// the screen and sets up its links (on the GUI thread, while the reading thread is being
// created). `vEsteira` is the line's conveyor supplier; a "TODAS" line served by an
// "Aplipack" controller becomes "Aplipack". Throws InicioAbortado when the line's equipment
// cannot be driven (the operator has been told).
std::shared_ptr<BoxReadStep> criaLeituraCaixa(TF_ProducaoAutomatizada &tela, QString &vEsteira,
                                              LigacaoThread thread);

// The folder the OPC client library is loaded from: the host program's, unless set.
void setPastaBibliotecaOpc(const QString &pasta);

// One piece of a line's equipment as a check before the line is enabled sees it: what it is
// and where, and why the station could not reach it now (empty: it can).
struct EquipamentoVerificado
{
    QString equipamento;
    QString problema;
};

// The equipment the read step of `linha` (a row of CycleSql::Q_LinhaProducao) would set up for
// the station `estacao`: a controller's port free for it to listen on, a controller
// listening, the PLC's endpoint and tag names resolving, the reader's and scale's serial
// devices present (or the scale's address listening). Nothing is written to the equipment and
// every link is closed again. On "Data_Base"; the GUI thread.
QList<EquipamentoVerificado> verificaEquipamentoLinha(const Record &linha, const QString &estacao);
