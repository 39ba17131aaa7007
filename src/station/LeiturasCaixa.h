#pragma once

#include <QString>
#include <functional>
#include <memory>

class BoxReadStep;
class TF_ProducaoAutomatizada;

// The one place that knows the kinds of line: picks the read step for the line selected on
// the screen and sets up its links (on the GUI thread, while the reading thread is being
// created). `vEsteira` is the line's conveyor supplier; a "TODAS" line served by an
// "Aplipack" controller becomes "Aplipack". Null when this station cannot drive the line's
// equipment.
std::shared_ptr<BoxReadStep> criaLeituraCaixa(TF_ProducaoAutomatizada &tela, QString &vEsteira,
                                              std::function<bool()> pararSolicitado);
