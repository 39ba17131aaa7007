#pragma once

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <exception>

// The error dialog: the operator message for an exception that escaped a screen, with
// the raw text kept for support ("Copiar informações técnicas").
class TF_Erro : public QDialog
{
    Q_OBJECT

public:
    explicit TF_Erro(QWidget *parent = nullptr);

    // The application's exception handler (an ExceptionHandlerFn). Asks the database for
    // the operator message of the exception's text and shows it on F_Erro (created here
    // when the module has none yet). A text holding "CTB_ONLINE" is an accounting
    // inconsistency: the database records them and their list is shown instead.
    //
    // A failure of the database while translating is not swallowed: the raw text is
    // shown and the failure is thrown on once the operator has closed the dialog.
    static void Translate(QObject *sender, const std::exception &e);

    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();

    QLabel *const Image1; // background
    QLabel *const Image2; // error icon
    QPlainTextEdit *const Memo1;
    QToolButton *const SpeedButton1;
    QMenu *const PopupMenu1;
    QAction *const Copiarinformaestcnicas1;
    QAction *const Fechar1;

    QString sMensagemTecnica; // raw text of the last error shown

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ExibeErro(const QString &mensagem);
    static void TrataInconsistenciaContabil();
};

// The module's error dialog: created at module load, freed (and cleared) at LibExit.
extern TF_Erro *F_Erro;
