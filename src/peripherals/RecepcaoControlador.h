#pragma once

#include <QString>
#include <functional>

// What the screen keeps of a line controller's link: the reception slot each complete
// message replaces (from the link's network thread), and vControleValor, the last message
// a read step took, which makes the controller lines edge-triggered. Any thread.
struct RecepcaoControlador
{
    std::function<void(const QString &)> recebido;
    std::function<QString()> vControleValor;
    std::function<void(const QString &)> setVControleValor;
};
