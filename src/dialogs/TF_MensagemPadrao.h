#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

// The standard message form: a large red message, and Ok (or Sim/Não) to answer it.
// Results: QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No.
class TF_MensagemPadrao : public QDialog
{
    Q_OBJECT

public:
    explicit TF_MensagemPadrao(QWidget *parent = nullptr);

    QLabel *const lblMsg;
    QPushButton *const btnOk;
    QPushButton *const btnSim;
    QPushButton *const btnNao;

    bool DisparaSomErro = false;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
};

// Shows `text` (trimmed) modally with only the Ok button; with `playSound`, the error
// sound of the station plays as the form appears (the system beep when the station has
// no sound file). With `closeAfterMs` above 0 the form closes itself after that time, as
// if the operator had pressed Ok (a station with no operator must not wait for one).
void ExibeMensagem(const QString &text, int fontSize, bool playSound, int closeAfterMs = 0);
// The same form, shown without waiting and without blocking the screen (for a station no one
// attends, or a warning that must not hold the caller): it closes itself after `closeAfterMs`
// (0: at Ok). GUI thread.
void MostraMensagemSemEsperar(const QString &text, int fontSize, bool playSound, int closeAfterMs);
