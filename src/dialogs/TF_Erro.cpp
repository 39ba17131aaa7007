/*
 * Shows an exception to the operator in a frameless message box, with a wording fetched from the
 * database. Translate() is the entry point: messages containing CTB_ONLINE go to the list of
 * accounting inconsistencies, others to ExibeErro(), which asks the database for the text and runs
 * the dialog. The raw message stays in sMensagemTecnica, so the context menu can copy it beside
 * the displayed one. Both paths block until their window is closed, and both can throw when the
 * database work fails.
 */
#include "TF_Erro.h"

#include "Query.h"
#include "TF_ProcessarContabilizacaoInconsistencia.h"
#include "WidgetHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <memory>

// Created by Translate() at the first error it has to display, then reused for later ones.
TF_Erro *F_Erro = nullptr;

namespace {

const QString dataBase = QStringLiteral("Data_Base");

// The placeholder's name is "1", which is the name ExibeErro() binds.
const QStringList mensagemErroSql = {
    QStringLiteral("select pkg_erro.mensagem_erro(:1) mensagem"),
};

const QStringList gravaInconsistenciaSql = {
    QStringLiteral("CALL pkg_inconsistencia_contabil.grava_inconsistencia()"),
};

// One statement, so both steps take effect together, as the database's block did.
const QStringList zeraInconsistenciaSql = {
    QStringLiteral("DO $$"),
    QStringLiteral("BEGIN"),
    QStringLiteral("  CALL pkg_inconsistencia_contabil.zera_inconsistencia();"),
    QStringLiteral("  DELETE FROM korva_fis.inconsistencia_contabilizacao;"),
    QStringLiteral("END"),
    QStringLiteral("$$"),
};

const QColor navy(0, 0, 128);
constexpr int formWidth = 479;
constexpr int formHeight = 208;

// Needs a running application object, as QPixmap does. The band fades to white over the top 60
// pixels.
QPixmap backgroundPicture()
{
    QPixmap picture(formWidth, formHeight);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QLinearGradient band(0, 0, 0, 60);
    band.setColorAt(0, QColor(225, 230, 245));
    band.setColorAt(1, Qt::white);
    painter.fillRect(0, 0, formWidth, 60, band);
    painter.setPen(QPen(navy, 1));
    // An outline one pixel wide covers one pixel more than the rectangle's size, so 478 by 207
    // keeps the right and bottom edges inside the 479 by 208 picture.
    painter.drawRect(0, 0, formWidth - 1, formHeight - 1);
    return picture;
}

// Each call uses a Query of its own, and a failure passes to the caller.
void execSql(const QStringList &sql)
{
    Query query(dataBase);
    query.setSql(sql);
    query.execSql();
}

} // namespace

// Sibling widgets stack in the order they are created. Image1 fills the whole form, so it has to
// be created before the others or it would cover them; that order follows the member declarations
// in the class, not this list.
TF_Erro::TF_Erro(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), Image1(new QLabel(this)),
      Image2(new QLabel(this)), Memo1(new QPlainTextEdit(this)),
      SpeedButton1(new QToolButton(this)), PopupMenu1(new QMenu(this)),
      Copiarinformaestcnicas1(new QAction(QStringLiteral("Copiar informações técnicas"), this)),
      Fechar1(new QAction(QStringLiteral("Fechar"), this))
{
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setFixedSize(formWidth, formHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, formWidth, formHeight);
    Image1->setPixmap(backgroundPicture());

    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(16, 20, 48, 48);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));

    Memo1->setObjectName(QStringLiteral("Memo1"));
    // Spans x 80 to 463 and y 20 to 152, which leaves 16 pixels at the right and keeps clear of
    // the button, whose top is at 164.
    Memo1->setGeometry(80, 20, formWidth - 96, formHeight - 76);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    QPalette memoPalette = Memo1->palette();
    // The memo must not paint its own background, or it would hide the picture behind it.
    memoPalette.setColor(QPalette::Base, Qt::transparent);
    memoPalette.setColor(QPalette::Text, navy);
    Memo1->setPalette(memoPalette);
    Memo1->viewport()->setAutoFillBackground(false);
    QFont memoFont = Memo1->font();
    memoFont.setPointSize(10);
    Memo1->setFont(memoFont);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(Memo1->mapToGlobal(at)); });

    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(formWidth - 112, formHeight - 44, 96, 30);
    QFont buttonFont = SpeedButton1->font();
    buttonFont.setBold(true);
    SpeedButton1->setFont(buttonFont);
    QPalette buttonPalette = SpeedButton1->palette();
    buttonPalette.setColor(QPalette::ButtonText, navy);
    SpeedButton1->setPalette(buttonPalette);
    connect(SpeedButton1, &QToolButton::clicked, this, &TF_Erro::SpeedButton1Click);

    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    // Qt tells the main Return key from the keypad's Enter, so both are listed.
    Fechar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Fechar1->setShortcutContext(Qt::WindowShortcut);
    PopupMenu1->addAction(Copiarinformaestcnicas1);
    PopupMenu1->addAction(Fechar1);
    addAction(Fechar1); // its shortcut works while the dialog is active
    connect(Copiarinformaestcnicas1, &QAction::triggered, this,
            &TF_Erro::Copiarinformaestcnicas1Click);
    connect(Fechar1, &QAction::triggered, this, &TF_Erro::SpeedButton1Click);
}

// Runs at each display, so the reused dialog is centred again and the focus returns to the button.
void TF_Erro::showEvent(QShowEvent *event)
{
    centreOnScreen(this);
    QDialog::showEvent(event);
    SpeedButton1->setFocus();
}

// Serves both the button and the Fechar action, and ends the exec() in ExibeErro().
void TF_Erro::SpeedButton1Click()
{
    done(QDialog::Accepted);
}

void TF_Erro::Copiarinformaestcnicas1Click()
{
    const QString text = QStringLiteral("****** Mensagem Exibida ******\n") + Memo1->toPlainText() +
                         QStringLiteral("\n\n") +
                         QStringLiteral("****** Mensagem Técnica ******\n") + sMensagemTecnica +
                         QStringLiteral("\n");
    QApplication::clipboard()->setText(text);
}

void TF_Erro::Translate(QObject *, const std::exception &e)
{
    const QString mensagem = QString::fromUtf8(e.what());
    // Tested before any dialog is made, so these messages never appear in the error box. The match
    // is case-sensitive and may be anywhere in the text.
    if (mensagem.contains(QStringLiteral("CTB_ONLINE"))) {
        TrataInconsistenciaContabil();
        return;
    }
    if (!F_Erro)
        F_Erro = new TF_Erro;
    // An error raised while the dialog is already up (a timer of a screen behind it, say)
    // gets a dialog of its own instead of overwriting the one the operator is reading.
    if (F_Erro->isVisible()) {
        TF_Erro outro;
        outro.ExibeErro(mensagem);
        return;
    }
    F_Erro->ExibeErro(mensagem);
}

// A failed translation must not hide the original error, so the raw message is shown in its place
// and the new failure is rethrown only after the operator closes the dialog.
void TF_Erro::ExibeErro(const QString &mensagem)
{
    sMensagemTecnica = mensagem;
    std::exception_ptr falhaTraducao;
    try {
        // Local to the try block, so the query is gone before exec() starts waiting for the
        // operator.
        Query query(dataBase);
        query.setSql(mensagemErroSql);
        query.bind(QStringLiteral("1"), mensagem, ParamType::String);
        query.open();
        Memo1->setPlainText(query.value(QStringLiteral("MENSAGEM")).toString());
    } catch (...) {
        // Without a translation the operator still reads what went wrong.
        Memo1->setPlainText(mensagem);
        // The exception is kept in a pointer so that exec() runs outside the handler and the
        // failure can still be rethrown.
        falhaTraducao = std::current_exception();
    }
    exec();
    if (falhaTraducao)
        std::rethrow_exception(falhaTraducao);
}

// Has the database record the inconsistencies, lets the operator see the list, then clears them.
// The clearing comes last because the list is filled from what was recorded; done earlier, it
// would leave nothing to show.
void TF_Erro::TrataInconsistenciaContabil()
{
    execSql(gravaInconsistenciaSql);
    std::exception_ptr falha;
    try {
        TF_ProcessarContabilizacaoInconsistencia lista;
        lista.AbreInconsistencias();
        // An empty list opens no window, but the clearing below still runs.
        if (!lista.isEmpty())
            lista.exec();
    } catch (...) {
        // Held back so that the clearing can run first.
        falha = std::current_exception();
    }
    // The table is cleared whatever happened above, so the next accounting error shows
    // only its own inconsistencies.
    if (!falha) {
        execSql(zeraInconsistenciaSql);
        return;
    }
    // The first failure is the one to report. An exception from the clearing would leave here in
    // its place, so it is only logged.
    try {
        execSql(zeraInconsistenciaSql);
    } catch (const std::exception &clearing) {
        qWarning("Clearing the accounting inconsistencies failed: %s", clearing.what());
    }
    std::rethrow_exception(falha);
}
