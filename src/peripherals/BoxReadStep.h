#pragma once

#include <QString>

// The read step of the reading thread: waits for the next box on the line's link and
// returns its reading string. One implementation per kind of line equipment, chosen
// once from the line's conveyor supplier when the thread is created.
class BoxReadStep
{
public:
    virtual ~BoxReadStep() = default;

    // Runs on the reading thread. The box reading, or the empty text when the thread
    // was asked to stop while waiting. May set vERRO instead of (or besides) a reading.
    virtual QString LeituraCaixa(QString &vERRO) = 0;

    // The answer of the cycle to the controller for the box LeituraCaixa returned last,
    // from any thread; sent in the order of the calls, without waiting for the GUI thread.
    // Equipment that takes no answers ignores it.
    virtual void respondeControlador(const QString &resposta) { (void)resposta; }

    // Closes the step's links. From the GUI thread (stop) or the reading thread (its end
    // steps); on return the links are closed and their ports free, and a wait in
    // LeituraCaixa ends.
    virtual void fechaLinks() {}
};
