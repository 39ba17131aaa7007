#pragma once

#include "Variant.h"

#include <QString>
#include <QThread>
#include <exception>

// The reading thread as the station screen drives it (TThreadLeitura derives from it).
// The screen creates one per start, suspended; starts it in ControlaProcesso(true);
// releases its peripherals and asks it to stop in ControlaProcesso(false). The stop
// request is QThread's interruption request. The thread deletes itself once finished.
class ReadingThread : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

    // Conveyor supplier of the line it serves ("Asuan", "Aplipack", "Torfresma" or empty).
    virtual QString vEsteira() const = 0;

    // Called on the GUI thread before the thread runs.
    virtual void ZeraVariaveisThread() = 0;
    virtual void setUtilizaRendimento(const Variant &value) = 0;
    virtual void setIdioma(int idioma) = 0;

    // A box whose controller waits for its answer is waiting for its database now: a stop
    // would answer it "400". Any thread.
    virtual bool caixaAguardaBanco() const { return false; }

    // Called on the GUI thread when the station stops.
    virtual void ParaEsteira() = 0; // what the line is told first (its read step's stop)
    virtual void DesconectarThread() = 0;
};

// Thrown out of a reading thread's creation to abort the start silently: the operator
// has been told already, no thread is started and nothing else is shown.
class InicioAbortado : public std::exception
{
public:
    const char *what() const noexcept override { return "start aborted"; }
};
