/*
 * Exercises ExibeMensagem and the buttons of TF_MensagemPadrao with a simulated operator. Both
 * block in a modal loop, so a ModalWatcher is armed beforehand and does the reading and clicking
 * from inside that loop. The fixture replaces the sound player with a recorder and saves the
 * station configuration, then undoes both after the test. Its exibe() returns a plain copy of what
 * the dialog showed, so the checks run once the dialog has closed.
 */
#include "TF_MensagemPadrao.h"
#include "ModalWatcher.h"
#include "Sound.h"
#include "StationConfig.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The defaults contradict what the first test expects (Ok hidden, Sim and Não visible, result -1),
// so a dialog that was never inspected cannot pass by accident.
struct Seen
{
    QString caption;
    QString text;
    int pointSize = 0;
    bool okVisible = false;
    bool simVisible = true;
    bool naoVisible = true;
    int result = -1;
};

class ExibeMensagemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_config = StationConfig::current();
        setSoundPlayer([this](const QString &file) { m_played << file; });
    }
    void TearDown() override
    {
        // The player installed in SetUp captures this fixture, so it has to go before the fixture
        // is destroyed; a later sound would otherwise write to a dead m_played.
        setSoundPlayer({});
        StationConfig::setCurrent(m_config);
    }

    void useSoundFile(const QString &path)
    {
        // Starts from the saved configuration, so that soundFile is the one setting that differs
        // from the station's own.
        StationConfig config = m_config;
        config.soundFile = path;
        StationConfig::setCurrent(config);
    }

    Seen exibe(const QString &text, int fontSize, bool playSound)
    {
        Seen seen;
        ModalWatcher operador([&](QWidget *modal) {
            auto *form = expectForm<TF_MensagemPadrao>(modal);
            if (!form)
                return;
            seen.caption = form->windowTitle();
            seen.text = form->lblMsg->text();
            seen.pointSize = form->lblMsg->font().pointSize();
            seen.okVisible = form->btnOk->isVisible();
            seen.simVisible = form->btnSim->isVisible();
            seen.naoVisible = form->btnNao->isVisible();
            form->btnOk->click();
            // click() runs its handlers before it returns, so the result is already set here,
            // while the form still exists.
            seen.result = form->result();
        });
        ExibeMensagem(text, fontSize, playSound);
        EXPECT_EQ(operador.seen(), 1);
        return seen;
    }

    QStringList m_played;
    QTemporaryDir m_dir;

private:
    StationConfig m_config;
};

TEST_F(ExibeMensagemTest, ShowsTheTrimmedTextWithOnlyTheOkButton)
{
    const Seen seen = exibe(QStringLiteral("  Verifique a impressora!\r\n "), 20, false);
    EXPECT_EQ(seen.caption, QStringLiteral("Mensagem"));
    EXPECT_EQ(seen.text, QStringLiteral("Verifique a impressora!"));
    EXPECT_EQ(seen.pointSize, 20);
    EXPECT_TRUE(seen.okVisible);
    EXPECT_FALSE(seen.simVisible);
    EXPECT_FALSE(seen.naoVisible);
    EXPECT_EQ(seen.result, QMessageBox::Ok);
}

TEST_F(ExibeMensagemTest, WithSoundAndNoSoundFileTheStationBeepsOnce)
{
    useSoundFile(m_dir.filePath(QStringLiteral("Erro.wav"))); // never created
    exibe(QStringLiteral("Falha"), 12, true);
    // A list holding one empty name, which is not the same as an empty list: the player was called
    // once, without a file.
    EXPECT_EQ(m_played, QStringList{QString()});
}

TEST_F(ExibeMensagemTest, WithSoundAndTheSoundFilePresentThatFilePlaysOnce)
{
    const QString path = m_dir.filePath(QStringLiteral("Erro.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four bytes are enough, because the recording player never opens the file; what matters is
    // that it exists.
    file.write("RIFF");
    file.close();
    useSoundFile(path);

    exibe(QStringLiteral("Falha"), 12, true);
    EXPECT_EQ(m_played, QStringList{path});
}

TEST_F(ExibeMensagemTest, WithoutSoundNothingPlays)
{
    exibe(QStringLiteral("Aviso"), 12, false);
    EXPECT_TRUE(m_played.isEmpty());
}

TEST(TF_MensagemPadraoButtons, EachButtonGivesItsOwnResult)
{
    const struct
    {
        // A pointer to member rather than a button, since every case builds a new form:
        // form.*caso.button picks that form's own button.
        QPushButton *const TF_MensagemPadrao::*button;
        int result;
        const char *text;
    } casos[] = {
        {&TF_MensagemPadrao::btnOk, QMessageBox::Ok, "Ok"},
        {&TF_MensagemPadrao::btnSim, QMessageBox::Yes, "&Sim"},
        {&TF_MensagemPadrao::btnNao, QMessageBox::No, "&Não"},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.text);
        TF_MensagemPadrao form;
        EXPECT_EQ((form.*caso.button)->text(), QString::fromUtf8(caso.text));
        ModalWatcher operador([&](QWidget *) { (form.*caso.button)->click(); });
        EXPECT_EQ(form.exec(), caso.result);
    }
}

} // namespace
