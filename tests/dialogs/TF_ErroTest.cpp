/*
 * Checks what TF_Erro::Translate shows, copies and throws for a given error. The fixture's
 * translate calls it under a ModalWatcher: while the dialog blocks, the watcher reads the memo,
 * triggers the copy action, reads the clipboard and closes the form. The outcome is returned and
 * also kept in the fixture, for the test in which Translate throws. After the dialog has closed,
 * tests still read its texts and properties through the global F_Erro.
 */
#include "TF_Erro.h"
#include "DialogsDatabase.h"
#include "ModalWatcher.h"
#include "TF_ProcessarContabilizacaoInconsistencia.h"

#include "DatabaseError.h"

#include <QClipboard>
#include <stdexcept>

namespace {

// What the operator saw on the error dialog, and what "Copiar informações técnicas" put
// on the clipboard.
struct Shown
{
    QString memo;
    QString clipboard;
    // Neither Accepted nor Rejected, so a dialog that was never answered can be told apart.
    int result = -1;
};

class TF_ErroTranslate : public DialogsDatabase
{
protected:
    // Runs Translate with `message`, answering the dialog through `close`.
    Shown translate(const std::string &message,
                    const std::function<void(TF_Erro *)> &close = clickOk)
    {
        Shown shown;
        // The clipboard outlives a single call, so it is emptied first; otherwise the text of an
        // earlier case could pass for this one.
        QApplication::clipboard()->clear();
        ModalWatcher operador([&](QWidget *modal) {
            auto *dialog = expectForm<TF_Erro>(modal);
            if (!dialog)
                return;
            shown.memo = dialog->Memo1->toPlainText();
            dialog->Copiarinformaestcnicas1->trigger();
            shown.clipboard = QApplication::clipboard()->text();
            close(dialog);
            // Read after `close`, since closing is what sets the result.
            shown.result = dialog->result();
        });
        // A failure is held back until the count and the texts are stored, then thrown on with its
        // own type. The caller can thus catch it and still look at lastShown and dialogsShown.
        std::exception_ptr failure;
        try {
            TF_Erro::Translate(nullptr, std::runtime_error(message));
        } catch (...) {
            failure = std::current_exception();
        }
        m_dialogs = operador.seen();
        m_shown = shown;
        if (failure)
            std::rethrow_exception(failure);
        return shown;
    }

    static void clickOk(TF_Erro *dialog) { dialog->SpeedButton1->click(); }

    int dialogsShown() const { return m_dialogs; }
    const Shown &lastShown() const { return m_shown; }

    // The exact layout of the copied text, down to the last line break: first the message as
    // shown, then the raw one.
    static QString clipboardFor(const QString &shown, const QString &technical)
    {
        return QStringLiteral("****** Mensagem Exibida ******\n") + shown +
               QStringLiteral("\n\n****** Mensagem Técnica ******\n") + technical +
               QStringLiteral("\n");
    }

private:
    int m_dialogs = 0;
    Shown m_shown;
};

TEST_F(TF_ErroTranslate, ShowsTheDatabaseTranslationAndCopiesBothTextsExactly)
{
    const std::string raw = "ERROR:  duplicate key value violates unique constraint "
                            "\"lote_entrada_pkey\"";
    const QString translated =
        QStringLiteral("Registro já cadastrado. Verifique os dados informados.");

    const Shown shown = translate(raw);

    EXPECT_EQ(dialogsShown(), 1);
    EXPECT_EQ(shown.memo, translated);
    EXPECT_EQ(shown.clipboard, clipboardFor(translated, QString::fromStdString(raw)));
    EXPECT_EQ(shown.result, QDialog::Accepted);
    ASSERT_NE(F_Erro, nullptr);
    // The form keeps the raw text next to the translated one in the memo.
    EXPECT_EQ(F_Erro->sMensagemTecnica, QString::fromStdString(raw));
}

// The second case shows that the "ERROR:" prefix and its blanks are removed for the operator,
// while the clipboard keeps the raw message in full.
TEST_F(TF_ErroTranslate, MessagesTheDatabaseDoesNotKnowAreShownAsItReturnsThem)
{
    const struct
    {
        const char *raw;
        const char *shown;
    } casos[] = {
        {"Falha de comunicação com a balança.", "Falha de comunicação com a balança."},
        {"ERROR:  relation \"korva_pcp.xyz\" does not exist",
         "relation \"korva_pcp.xyz\" does not exist"},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.raw);
        const Shown shown = translate(caso.raw);
        EXPECT_EQ(shown.memo, QString::fromUtf8(caso.shown));
        EXPECT_EQ(shown.clipboard,
                  clipboardFor(QString::fromUtf8(caso.shown), QString::fromUtf8(caso.raw)));
    }
}

TEST_F(TF_ErroTranslate, FecharClosesLikeTheOkButton)
{
    const Shown shown =
        translate("qualquer erro", [](TF_Erro *dialog) { dialog->Fechar1->trigger(); });
    EXPECT_EQ(dialogsShown(), 1);
    EXPECT_EQ(shown.result, QDialog::Accepted);
    EXPECT_FALSE(F_Erro->isVisible());
}

TEST_F(TF_ErroTranslate, AFailedTranslationShowsTheRawTextAndIsThrownOn)
{
    // With the function renamed, the query for the translation fails. The suite shares one
    // database, so the name is restored before the expectations are checked, and the tests that
    // follow find it again.
    fixture().execute("ALTER FUNCTION pkg_erro.mensagem_erro(text) RENAME TO mensagem_erro_fora");
    bool thrown = false;
    try {
        // Only a DatabaseError counts as success: what is thrown is the failure of the
        // translation, not the runtime_error passed in.
        translate("ERROR:  value too long for type character varying(10)");
    } catch (const DatabaseError &) {
        thrown = true;
    }
    // translate has thrown and returned nothing, so the texts come from the copy in the fixture.
    const Shown &shown = lastShown();
    fixture().execute("ALTER FUNCTION pkg_erro.mensagem_erro_fora(text) RENAME TO mensagem_erro");

    EXPECT_TRUE(thrown);
    EXPECT_EQ(dialogsShown(), 1);
    EXPECT_EQ(shown.memo, QStringLiteral("ERROR:  value too long for type character varying(10)"));
}

// Opens a second error dialog from inside the callback that answers the first. The outer watcher
// is still busy in that callback, so a second watcher answers the new dialog.
TEST_F(TF_ErroTranslate, AnErrorWhileTheDialogIsUpGetsADialogOfItsOwn)
{
    QString outerShown, innerShown, outerAfterInner;
    int innerDialogs = 0;
    const Shown shown = translate("Falha de comunicação com a balança.", [&](TF_Erro *dialog) {
        outerShown = dialog->Memo1->toPlainText();
        // A screen's timer fails while the operator still reads the first message.
        ModalWatcher inner([&](QWidget *modal) {
            auto *second = expectForm<TF_Erro>(modal);
            if (!second)
                return;
            EXPECT_NE(second, dialog) << "the first message was overwritten";
            innerShown = second->Memo1->toPlainText();
            second->SpeedButton1->click();
        });
        // Returns once the second dialog is closed, so the first memo is read again after that and
        // must be unchanged.
        TF_Erro::Translate(nullptr, std::runtime_error("Segunda falha."));
        innerDialogs = inner.seen();
        outerAfterInner = dialog->Memo1->toPlainText();
        dialog->SpeedButton1->click();
    });

    EXPECT_EQ(innerDialogs, 1);
    EXPECT_EQ(outerShown, QStringLiteral("Falha de comunicação com a balança."));
    EXPECT_EQ(innerShown, QStringLiteral("Segunda falha."));
    EXPECT_EQ(outerAfterInner, outerShown);
    // With both closed, F_Erro gives the first message and not the second.
    EXPECT_EQ(F_Erro->sMensagemTecnica, QStringLiteral("Falha de comunicação com a balança."));
    EXPECT_EQ(shown.result, QDialog::Accepted);
}

TEST_F(TF_ErroTranslate, TheDialogLooksAsTheOperatorKnowsIt)
{
    // The form is reached through F_Erro, so one error is shown and closed before its properties
    // are read.
    translate("qualquer erro");
    ASSERT_NE(F_Erro, nullptr);
    EXPECT_EQ(F_Erro->windowTitle(), QStringLiteral("Mensagem"));
    EXPECT_TRUE(F_Erro->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(F_Erro->size(), QSize(479, 208));
    EXPECT_TRUE(F_Erro->Memo1->isReadOnly());
    EXPECT_EQ(F_Erro->SpeedButton1->text(), QStringLiteral("&OK"));
    EXPECT_EQ(F_Erro->Copiarinformaestcnicas1->text(),
              QStringLiteral("Copiar informações técnicas"));
    EXPECT_EQ(F_Erro->Fechar1->text(), QStringLiteral("Fechar"));
    // The Return key belongs to the menu action, which closes the form just as the button does.
    EXPECT_EQ(F_Erro->Fechar1->shortcut(), QKeySequence(Qt::Key_Return));
    EXPECT_EQ(F_Erro->PopupMenu1->actions(),
              (QList<QAction *>{F_Erro->Copiarinformaestcnicas1, F_Erro->Fechar1}));
}

} // namespace
