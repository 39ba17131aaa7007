#include "TF_Single_Form5.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QString g_activeFormName;

// The nearest widget of type T from `widget` up to (not beyond) its window.
template <typename T> T *enclosing(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (auto *found = qobject_cast<T *>(w))
            return found;
    }
    return nullptr;
}

void moveToNextColumn(QTableView *grid)
{
    const QAbstractItemModel *model = grid->model();
    if (!model || model->columnCount() == 0 || model->rowCount() == 0)
        return;
    const QModelIndex current = grid->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const int column = current.isValid() ? (current.column() + 1) % model->columnCount() : 0;
    grid->setCurrentIndex(model->index(row, column));
}

} // namespace

QString activeFormName()
{
    return g_activeFormName;
}

TF_Single_Form5::TF_Single_Form5(QWidget *parent)
    : QDialog(parent), B_Sair(new QPushButton(QStringLiteral("&Sair"), this)),
      Sair1(new QAction(QStringLiteral("&Sair"), this)), m_content(new QVBoxLayout),
      m_buttons(new QHBoxLayout)
{
    setObjectName(QStringLiteral("F_Single_Form5"));
    B_Sair->setObjectName(QStringLiteral("B_Sair"));
    B_Sair->setAutoDefault(false);
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    addAction(Sair1);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_content, 1);
    m_buttons->addStretch(1);
    m_buttons->addWidget(B_Sair);
    layout->addLayout(m_buttons);

    connect(B_Sair, &QPushButton::clicked, this, &TF_Single_Form5::B_SairClick);
    connect(Sair1, &QAction::triggered, this, &TF_Single_Form5::Sair1Click);
}

TF_Single_Form5::~TF_Single_Form5()
{
    if (m_previewing)
        qApp->removeEventFilter(this);
    // Only our own name is cleared: another form may have been shown since.
    if (g_activeFormName == objectName())
        g_activeFormName.clear();
}

void TF_Single_Form5::B_SairClick()
{
    close();
}

void TF_Single_Form5::Sair1Click()
{
    B_Sair->click();
}

void TF_Single_Form5::showEvent(QShowEvent *event)
{
    // Key events go to the focused control first; watching the application lets the
    // form see them before any control of its own does.
    if (!m_previewing) {
        qApp->installEventFilter(this);
        m_previewing = true;
    }
    g_activeFormName = objectName();
    QDialog::showEvent(event);
}

void TF_Single_Form5::hideEvent(QHideEvent *event)
{
    if (m_previewing) {
        qApp->removeEventFilter(this);
        m_previewing = false;
    }
    QDialog::hideEvent(event);
}

bool TF_Single_Form5::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // Only the first delivery, to the focused control of this form, counts; the same
    // event passes here again for each parent it propagates to.
    if (!widget || widget->window() != this)
        return false;
    QWidget *focused = QApplication::focusWidget();
    if (focused ? widget != focused : widget != this)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    return handleEnter(widget);
}

bool TF_Single_Form5::handleEnter(QWidget *focused)
{
    if (enclosing<QPlainTextEdit>(focused) || enclosing<QTextEdit>(focused))
        return false;
    if (QTableView *grid = enclosing<QTableView>(focused)) {
        moveToNextColumn(grid);
        return true;
    }
    focusNextChild();
    return true;
}
