/*
 * Previews a Report page by page and prints it. Execute lends the report to the dialog for the
 * length of exec, and the viewer asks for pages through ppViewer1PaintRequested. The preview stays
 * empty until the page edit first gains focus, which sets Executed and renders the report. That
 * edit keeps the keyboard focus, and its event filter turns keys into page changes and scrolling.
 * Exceptions from the report are stored while the viewer is running and thrown by
 * rethrowReportFailure after it returns.
 */
#include "TF_Preview.h"

#include "KorvaError.h"
#include "Report.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// The zoom list, in its order; 0 stands for a mode of the viewer rather than a factor.
const struct
{
    const char *text;
    QPrintPreviewWidget::ZoomMode mode;
    qreal factor;
} zoomChoices[] = {
    {"Largura da Página", QPrintPreviewWidget::FitToWidth, 0},
    {"Página Inteira", QPrintPreviewWidget::FitInView, 0},
    {"Tamanho Normal", QPrintPreviewWidget::CustomZoom, 1.0},
    {"10%", QPrintPreviewWidget::CustomZoom, 0.10},
    {"25%", QPrintPreviewWidget::CustomZoom, 0.25},
    {"50%", QPrintPreviewWidget::CustomZoom, 0.50},
    {"75%", QPrintPreviewWidget::CustomZoom, 0.75},
    {"100%", QPrintPreviewWidget::CustomZoom, 1.00},
    {"150%", QPrintPreviewWidget::CustomZoom, 1.50},
};

// A Page Up or Page Down moves this many scroll increments before it turns the page.
constexpr int pageKeyIncrements = 10;

QToolButton *navigationButton(QWidget *parent, const char *name, const QString &hint,
                              QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(true);
    return b;
}

// Adds an entry to the popup menu and registers the same action on the window, so that one
// connection serves both the menu and the shortcut.
QAction *menuItem(QMenu *menu, QWidget *window, const QString &text, const QKeySequence &key)
{
    QAction *action = menu->addAction(text);
    action->setShortcut(key);
    window->addAction(action); // the shortcut works while the menu is closed
    return action;
}

} // namespace

TF_Preview::TF_Preview(QWidget *parent)
    : QDialog(parent), ppViewer1(new QPrintPreviewWidget(&m_printer, this)),
      L_Status(new QLabel(QStringLiteral("..."), this)),
      B_Sair(new QPushButton(QStringLiteral("&Sair"), this)),
      B_Imprime(new QPushButton(QStringLiteral("&Imprime"), this)),
      SpeedButton3(navigationButton(this, "SpeedButton3", QStringLiteral("Primeira página"),
                                    QStyle::SP_MediaSkipBackward)),
      SpeedButton4(navigationButton(this, "SpeedButton4", QStringLiteral("Página anterior"),
                                    QStyle::SP_MediaSeekBackward)),
      SpeedButton5(navigationButton(this, "SpeedButton5", QStringLiteral("Próxima página"),
                                    QStyle::SP_MediaSeekForward)),
      SpeedButton6(navigationButton(this, "SpeedButton6", QStringLiteral("Última página"),
                                    QStyle::SP_MediaSkipForward)),
      NumEdit1(new QLineEdit(this)), AdrockComboBox1(new QComboBox(this)),
      PopupMenu1(new QMenu(this)), m_printer(QPrinter::HighResolution)
{
    setObjectName(QStringLiteral("F_Preview"));
    setWindowTitle(QStringLiteral("Visualização"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 700);

    B_Sair->setObjectName(QStringLiteral("B_Sair"));
    B_Sair->setToolTip(QStringLiteral("Fechar a janela"));
    B_Imprime->setObjectName(QStringLiteral("B_Imprime"));
    B_Imprime->setToolTip(QStringLiteral("Imprimir o relatório"));
    for (QPushButton *b : {B_Sair, B_Imprime})
        b->setAutoDefault(false); // Enter belongs to the page edit

    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    // The real page count is unknown here, so the validator only bounds the digits;
    // irParaPaginaDoEdit clamps to the pages that exist.
    NumEdit1->setValidator(new QIntValidator(1, 99999, NumEdit1));
    NumEdit1->setMaximumWidth(70);
    // Focus changes and navigation keys of the page edit reach this class through eventFilter.
    NumEdit1->installEventFilter(this);

    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    for (const auto &choice : zoomChoices)
        AdrockComboBox1->addItem(QString::fromUtf8(choice.text));

    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setViewMode(QPrintPreviewWidget::SinglePageView);
    ppViewer1->setZoomMode(QPrintPreviewWidget::FitToWidth);
    // The viewer never takes the focus, so navigation keys keep going to the page edit, where they
    // are handled.
    ppViewer1->setFocusPolicy(Qt::NoFocus);
    L_Status->setObjectName(QStringLiteral("L_Status"));

    auto *toolbar = new QHBoxLayout;
    toolbar->addWidget(B_Sair);
    toolbar->addWidget(B_Imprime);
    toolbar->addSpacing(12);
    for (QToolButton *b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6})
        toolbar->addWidget(b);
    toolbar->addSpacing(12);
    toolbar->addWidget(new QLabel(QStringLiteral("Paginação"), this));
    toolbar->addWidget(NumEdit1);
    toolbar->addSpacing(12);
    toolbar->addWidget(new QLabel(QStringLiteral("Zoom"), this));
    toolbar->addWidget(AdrockComboBox1);
    toolbar->addStretch(1);

    auto *status = new QFrame(this);
    status->setObjectName(QStringLiteral("pnStatus"));
    status->setFrameShape(QFrame::StyledPanel);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(6, 2, 6, 2);
    statusLayout->addWidget(L_Status);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addWidget(ppViewer1, 1);
    layout->addWidget(status);
    setTabOrder(NumEdit1, AdrockComboBox1);

    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *imprime =
        menuItem(PopupMenu1, this, QStringLiteral("Imprime"), QKeySequence(Qt::CTRL | Qt::Key_P));
    PopupMenu1->addSeparator();
    QAction *irPara = menuItem(PopupMenu1, this, QStringLiteral("Ir para página ..."),
                               QKeySequence(Qt::CTRL | Qt::Key_G));
    QAction *zoom =
        menuItem(PopupMenu1, this, QStringLiteral("Zoom"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    PopupMenu1->addSeparator();
    QAction *sair =
        menuItem(PopupMenu1, this, QStringLiteral("Sair"), QKeySequence(Qt::Key_Escape));
    // The menu entries press the buttons rather than call the handlers, so both ways follow the
    // same path.
    connect(imprime, &QAction::triggered, B_Imprime, &QPushButton::click);
    connect(irPara, &QAction::triggered, this,
            [this] { NumEdit1->setFocus(Qt::ShortcutFocusReason); });
    connect(zoom, &QAction::triggered, this,
            [this] { AdrockComboBox1->setFocus(Qt::ShortcutFocusReason); });
    connect(sair, &QAction::triggered, B_Sair, &QPushButton::click);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    connect(B_Sair, &QPushButton::clicked, this, &QDialog::reject);
    connect(B_Imprime, &QPushButton::clicked, this, &TF_Preview::B_ImprimeClick);
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { irParaPagina(1); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { irParaPagina(currentPage() - 1); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { irParaPagina(currentPage() + 1); });
    connect(SpeedButton6, &QToolButton::clicked, this, [this] { irParaPagina(pageCount()); });
    // The activated signal comes only from the operator's choice, not from setCurrentIndex, which
    // is why FormShow calls the handler itself.
    connect(AdrockComboBox1, &QComboBox::activated, this, &TF_Preview::AdrockComboBox1Change);
    connect(ppViewer1, &QPrintPreviewWidget::paintRequested, this,
            &TF_Preview::ppViewer1PaintRequested);
    // The viewer reports changes of its own here, which keeps the page edit and the status line in
    // step with it.
    connect(ppViewer1, &QPrintPreviewWidget::previewChanged, this,
            &TF_Preview::ppViewer1PageChange);
}

TF_Preview::~TF_Preview() = default;

// The report is borrowed, not owned, and must live until this returns. With m_report null,
// painting and printing do nothing.
void TF_Preview::Execute(Report &report)
{
    m_report = &report;
    m_printer.setDocName(report.title());
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
    m_report = nullptr;
}

// Sends printing to a PDF file. The format is then no longer native, so B_ImprimeClick prints
// without opening the printer dialog.
void TF_Preview::setPdfOutput(const QString &path)
{
    m_printer.setOutputFormat(QPrinter::PdfFormat);
    m_printer.setOutputFileName(path);
}

// The viewer does not expose its scrolling area, so it is looked up among its child widgets. The
// result can be null, and callers check for that.
QGraphicsView *TF_Preview::pageView() const
{
    return ppViewer1->findChild<QGraphicsView *>();
}

void TF_Preview::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

// Resets the dialog for a new showing. Executed has to be false before the preview is updated, so
// that the update paints nothing and old pages vanish. The final call also moves the focus to the
// page edit, and that focus event is what starts the rendering in NumEdit1Enter.
void TF_Preview::FormShow()
{
    Executed = false;
    L_Status->setText(QStringLiteral("..."));
    NumEdit1->clear();
    // the pages of an earlier showing go; this showing's come with the page edit's focus
    ppViewer1->updatePreview();
    AdrockComboBox1->setCurrentIndex(0);
    AdrockComboBox1Change(0);
}

bool TF_Preview::eventFilter(QObject *watched, QEvent *event)
{
    // Focus events are passed on after being handled, so the edit still behaves normally. The
    // listed keys are consumed: otherwise Left and Right would move the text cursor, and Enter
    // would go on to the dialog. Digits and other keys go through untouched.
    if (watched == NumEdit1) {
        switch (event->type()) {
        case QEvent::FocusIn:
            NumEdit1Enter();
            break;
        case QEvent::FocusOut:
            NumEdit1Exit();
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_End:
            case Qt::Key_Home:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
                NumEdit1KeyDown(key->key(), key->modifiers());
                return true;
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_Preview::NumEdit1Enter()
{
    // Only the first focus of a showing renders the report; returning to the edit later must not
    // run it again.
    if (Executed || !m_report)
        return;
    // Set before the update, because ppViewer1PaintRequested paints nothing while it is false.
    Executed = true;
    ppViewer1->updatePreview();
    ppViewer1PageChange();
    // The viewer has returned by now, so a failure of the report can be thrown to the caller.
    rethrowReportFailure();
}

void TF_Preview::NumEdit1Exit()
{
    // Leaving the edit applies the typed page just as Enter does.
    irParaPaginaDoEdit();
}

void TF_Preview::NumEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Keys of the numeric keypad carry an extra modifier, which is masked out so that Ctrl+End
    // works from there too. Ctrl with Shift does not count as Ctrl alone.
    const bool ctrlOnly = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
    const int page = currentPage();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        irParaPaginaDoEdit();
        break;
    case Qt::Key_PageUp:
        // A negative top means part of the page is still hidden above the view, so the key scrolls
        // first. Once the top is visible it turns back and shows the end of the previous page, so
        // reading upwards continues from there.
        if (pageRectInView(page).top() < 0) {
            scrollBy(Qt::Vertical, -pageKeyIncrements);
        } else {
            const int previous = std::max(1, page - 1);
            irParaPagina(previous);
            scrollToPageBottom(previous);
        }
        break;
    case Qt::Key_PageDown: {
        const QGraphicsView *view = pageView();
        // With a view 600 high, a page bottom at 950 and a scroll step of 20, one press scrolls
        // 200 and leaves the bottom at 750. The next leaves it at 550, and the one after that
        // turns the page.
        if (view && pageRectInView(page).bottom() > view->viewport()->height()) {
            scrollBy(Qt::Vertical, pageKeyIncrements);
        } else {
            const int next = std::min(pageCount(), page + 1);
            irParaPagina(next);
            scrollToPageTop(next);
        }
        break;
    }
    case Qt::Key_End:
        if (ctrlOnly)
            irParaPagina(pageCount());
        else
            scrollToPageBottom(page);
        break;
    case Qt::Key_Home:
        if (ctrlOnly)
            irParaPagina(1);
        else
            scrollToPageTop(page);
        break;
    case Qt::Key_Left:
        scrollBy(Qt::Horizontal, -1);
        break;
    case Qt::Key_Right:
        scrollBy(Qt::Horizontal, 1);
        break;
    case Qt::Key_Up:
        scrollBy(Qt::Vertical, -1);
        break;
    case Qt::Key_Down:
        scrollBy(Qt::Vertical, 1);
        break;
    default:
        break;
    }
}

void TF_Preview::AdrockComboBox1Change(int index)
{
    // An index outside the table, such as -1 for no selection, leaves the zoom as it is.
    if (index >= 0 && index < int(std::size(zoomChoices))) {
        const auto &choice = zoomChoices[index];
        if (choice.mode == QPrintPreviewWidget::CustomZoom)
            ppViewer1->setZoomFactor(choice.factor);
        else
            ppViewer1->setZoomMode(choice.mode);
    }
    // The focus goes back to the page edit after a choice so that the navigation keys work again.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TF_Preview::B_ImprimeClick()
{
    if (!m_report)
        return;
    // Native output lets the operator choose the printer first, and cancelling there prints
    // nothing.
    if (m_printer.outputFormat() == QPrinter::NativeFormat) {
        QPrintDialog dialog(&m_printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // Lets the report paint even if the preview was never rendered. The paint slot catches the
    // report's exceptions, so they cannot skip the line that clears the flag.
    m_printing = true;
    ppViewer1->print();
    m_printing = false;
    // The report's own failure comes before the general printer error, as it says more about the
    // cause.
    rethrowReportFailure();
    if (m_printer.printerState() == QPrinter::Error)
        throw KorvaError(QStringLiteral("Não foi possível imprimir o relatório."));
}

void TF_Preview::ppViewer1PaintRequested(QPrinter *printer)
{
    // Before the page edit first has focus the preview stays empty; printing always paints.
    if (!m_report || !(Executed || m_printing))
        return;
    // An exception must not cross the viewer's own code: it is raised again once the
    // viewer has finished.
    try {
        m_report->print(*printer);
    } catch (...) {
        m_reportFailure = std::current_exception();
    }
}

void TF_Preview::rethrowReportFailure()
{
    // The stored failure is cleared before it is thrown, so it is raised once and does not surface
    // again at the next preview or print.
    if (std::exception_ptr failure = std::exchange(m_reportFailure, nullptr))
        std::rethrow_exception(failure);
}

void TF_Preview::ppViewer1PageChange()
{
    // Before rendering, or with no pages, there is no page number to show.
    if (!Executed || pageCount() == 0) {
        L_Status->setText(QStringLiteral("..."));
        return;
    }
    // While the operator is in the edit, text that already means the current page is left alone,
    // so "03" on page 3 is not rewritten under the cursor.
    if (!NumEdit1->hasFocus() || NumEdit1->text().toInt() != currentPage())
        NumEdit1->setText(QString::number(currentPage()));
    L_Status->setText(QStringLiteral("Página %1 de %2").arg(currentPage()).arg(pageCount()));
}

void TF_Preview::irParaPagina(int page)
{
    // Pages out of range are ignored, so the previous button does nothing on the first page and
    // the next button nothing on the last.
    if (page < 1 || page > pageCount())
        return;
    ppViewer1->setCurrentPage(page);
    ppViewer1PageChange();
}

void TF_Preview::irParaPaginaDoEdit()
{
    bool ok = false;
    const int page = NumEdit1->text().toInt(&ok);
    // Typing 500 in a report of 12 pages goes to page 12, and text that is no number is ignored.
    // The inner max keeps the clamp's bounds valid when there are no pages; irParaPagina then
    // refuses page 1.
    if (ok)
        irParaPagina(std::clamp(page, 1, std::max(1, pageCount())));
}

// Gives the page's rectangle in viewport pixels: 0 is the upper edge of the visible area, and a
// negative top lies above it. The result is an empty rectangle when the view or the page does not
// exist.
QRect TF_Preview::pageRectInView(int page) const
{
    QGraphicsView *view = pageView();
    if (!view || !view->scene())
        return {};
    // The viewer's scene holds one top-level item per page, laid out in page order.
    QList<QGraphicsItem *> pages;
    for (QGraphicsItem *item : view->scene()->items())
        if (!item->parentItem())
            pages.append(item);
    // The order in which the scene returns its items is not relied on: sorting by position, top to
    // bottom and then left to right, makes index page - 1 the wanted page.
    std::sort(pages.begin(), pages.end(), [](QGraphicsItem *a, QGraphicsItem *b) {
        const QPointF pa = a->scenePos(), pb = b->scenePos();
        return pa.y() < pb.y() || (pa.y() == pb.y() && pa.x() < pb.x());
    });
    if (page < 1 || page > pages.size())
        return {};
    return view->mapFromScene(pages.at(page - 1)->sceneBoundingRect()).boundingRect();
}

void TF_Preview::scrollToPageTop(int page)
{
    // The rectangle is relative to the current scroll position, so it is added to it: at 500 with
    // the page top at -120, the bar goes to 380.
    if (QGraphicsView *view = pageView())
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() +
                                            pageRectInView(page).top());
}

void TF_Preview::scrollToPageBottom(int page)
{
    // Aligns the page's lower edge with that of the view: at position 100, with the bottom at 950
    // and a view 600 high, the bar goes to 450.
    if (QGraphicsView *view = pageView())
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() +
                                            pageRectInView(page).bottom() -
                                            view->viewport()->height());
}

void TF_Preview::scrollBy(Qt::Orientation orientation, int increments)
{
    QGraphicsView *view = pageView();
    if (!view)
        return;
    QScrollBar *bar =
        orientation == Qt::Vertical ? view->verticalScrollBar() : view->horizontalScrollBar();
    // Negative increments go up or left. The scroll bar limits the value to its own range, so no
    // check is needed at the edges.
    bar->setValue(bar->value() + increments * bar->singleStep());
}
