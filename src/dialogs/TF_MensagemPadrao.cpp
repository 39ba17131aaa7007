/*
 * Builds and shows a message form with a centred red text and answer buttons, each of which ends
 * the dialog with its own QMessageBox code. Both free functions get their form from montaMensagem,
 * which leaves Ok as the one visible button, and differ in who owns it: ExibeMensagem blocks in
 * exec and frees the form on return, while MostraMensagemSemEsperar returns at once and leaves the
 * form to delete itself. The sound is decided as the form appears, so DisparaSomErro has to be set
 * before it is shown.
 */
#include "TF_MensagemPadrao.h"

#include "Sound.h"
#include "StationConfig.h"
#include "WidgetHelpers.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

TF_MensagemPadrao::TF_MensagemPadrao(QWidget *parent)
    : QDialog(parent), lblMsg(new QLabel(this)), btnOk(new QPushButton(QStringLiteral("Ok"), this)),
      btnSim(new QPushButton(QStringLiteral("&Sim"), this)),
      btnNao(new QPushButton(QStringLiteral("&Não"), this))
{
    setObjectName(QStringLiteral("F_MensagemPadrao"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setMinimumSize(520, 220);

    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    lblMsg->setFont(font);
    QPalette palette = lblMsg->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    lblMsg->setPalette(palette);

    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnSim->setObjectName(QStringLiteral("btnSim"));
    btnNao->setObjectName(QStringLiteral("btnNao"));
    btnOk->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSim);
    buttons->addWidget(btnNao);
    buttons->addWidget(btnOk);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblMsg, 1);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] { done(QMessageBox::Ok); });
    connect(btnSim, &QPushButton::clicked, this, [this] { done(QMessageBox::Yes); });
    connect(btnNao, &QPushButton::clicked, this, [this] { done(QMessageBox::No); });
}

void TF_MensagemPadrao::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored; the sound must not play again then.
    if (!event->spontaneous())
        FormShow();
}

void TF_MensagemPadrao::FormShow()
{
    if (!DisparaSomErro)
        return;
    // playSound ignores failures of the player itself; a station without the file beeps.
    const QString file = StationConfig::current().soundFile;
    playSound(!file.isEmpty() && QFileInfo(file).isFile() ? file : QString());
}

namespace {

std::unique_ptr<TF_MensagemPadrao> montaMensagem(const QString &text, int fontSize, bool playSound)
{
    auto form = std::make_unique<TF_MensagemPadrao>();
    // Zero or a negative size keeps the label's own font size.
    if (fontSize > 0) {
        QFont font = form->lblMsg->font();
        font.setPointSize(fontSize);
        form->lblMsg->setFont(font);
    }
    form->lblMsg->setText(text.trimmed());
    form->DisparaSomErro = playSound;
    form->btnOk->setVisible(true);
    form->btnSim->setVisible(false);
    form->btnNao->setVisible(false);
    form->adjustSize();
    centreOnScreen(form.get());
    return form;
}

} // namespace

void ExibeMensagem(const QString &text, int fontSize, bool playSound, int closeAfterMs)
{
    auto form = montaMensagem(text, fontSize, playSound);
    // The form is the timer's context object, so an Ok pressed earlier destroys the form and the
    // pending timer with it.
    if (closeAfterMs > 0)
        QTimer::singleShot(closeAfterMs, form.get(), &QDialog::accept);
    form->exec();
}

void MostraMensagemSemEsperar(const QString &text, int fontSize, bool playSound, int closeAfterMs)
{
    TF_MensagemPadrao *form = montaMensagem(text, fontSize, playSound).release();
    form->setModal(false);
    // Nobody holds the pointer after this function returns; the form is freed when it closes,
    // whether by a button or by the timer.
    form->setAttribute(Qt::WA_DeleteOnClose);
    if (closeAfterMs > 0)
        QTimer::singleShot(closeAfterMs, form, &QWidget::close);
    form->show();
}
