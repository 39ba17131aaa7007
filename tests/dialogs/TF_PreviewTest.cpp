/*
 * Drives the print preview form as an operator would, with PagesReport supplying numbered pages
 * and counting its runs. Execute() blocks until the form closes, so withPages() arms a watcher
 * first, waits inside the modal loop for the pages, runs the test's steps and then clicks B_Sair.
 * Counts and PDF files are checked after Execute() has returned. Two tests do without withPages():
 * one needs no showing, the other closes the window by key.
 */
#include "TF_Preview.h"
#include "ModalWatcher.h"
#include "Report.h"
#include "WaitUntil.h"

#include <QFileInfo>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// A report of a few numbered pages that counts how often it was painted.
class PagesReport : public Report
{
public:
    explicit PagesReport(int pages) : m_pages(pages) {}

    QString title() const override { return QStringLiteral("Páginas"); }
    void print(QPrinter &printer) override
    {
        // Counts whole runs, not pages: a preview followed by a print gives 2, however many pages
        // the report has.
        ++printed;
        // Set before the painter begins, because a size set while painting applies only from the
        // next page on.
        printer.setPageSize(QPageSize(QPageSize::Letter));
        QPainter painter(&printer);
        for (int p = 1; p <= m_pages; ++p) {
            // Beginning the painter already opens page one, so newPage() is called only between
            // pages: three pages take two calls. Calling it for the first as well would leave a
            // blank sheet in front.
            if (p > 1)
                printer.newPage();
            painter.drawText(QPointF(200, 200), QStringLiteral("Folha %1").arg(p));
        }
    }

    int printed = 0;

private:
    int m_pages;
};

// Delivers the press straight to the target and handles it before returning, whichever widget has
// the focus, so the next line can check its effect. No release event follows.
void pressKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
}

// Extracts the text of a PDF with the external pdftotext tool, the final "-" sending it to
// standard output. If the tool is absent, fails or takes over 30 seconds the result is empty, so a
// caller looking for text fails rather than passes.
QString pdfText(const QString &pdf)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// Runs `steps` on the preview once its pages are there, then closes it with B_Sair.
void withPages(TF_Preview &preview, Report &report, const std::function<void(TF_Preview &)> &steps)
{
    // Makes the steps run only once should the watcher call back again, and shows afterwards that
    // the form really appeared.
    bool done = false;
    ModalWatcher operador([&](QWidget *modal) {
        auto *form = expectForm<TF_Preview>(modal);
        if (!form || done)
            return;
        done = true;
        // Pages may not be there yet when the form opens, so the steps wait for them. A timeout is
        // recorded with ADD_FAILURE instead of returning, because the click below must still
        // happen: without it Execute() would stay blocked.
        if (!waitUntil([&] { return form->pageCount() > 0; }))
            ADD_FAILURE() << "the pages were never generated";
        else
            steps(*form);
        form->B_Sair->click();
    });
    preview.Execute(report);
    EXPECT_TRUE(done);
}

TEST(TF_Preview, OpensMaximisedWithItsCaptionZoomListAndThePagesOnTheEditsFocus)
{
    PagesReport report(3);
    TF_Preview preview;
    withPages(preview, report, [&](TF_Preview &form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Visualização"));
        EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
        EXPECT_TRUE(form.Executed);
        // Asks the form for its focus widget, not the application, so the check does not depend on
        // the window being active.
        EXPECT_EQ(form.focusWidget(), form.NumEdit1);
        QStringList zoom;
        for (int i = 0; i < form.AdrockComboBox1->count(); ++i)
            zoom << form.AdrockComboBox1->itemText(i);
        // The order matters beyond this test: the zoom test below selects its cases by position in
        // this list.
        EXPECT_EQ(zoom, (QStringList{"Largura da Página", "Página Inteira", "Tamanho Normal", "10%",
                                     "25%", "50%", "75%", "100%", "150%"}));
        EXPECT_EQ(form.AdrockComboBox1->currentIndex(), 0);
        EXPECT_EQ(form.ppViewer1->zoomMode(), QPrintPreviewWidget::FitToWidth);
        EXPECT_EQ(form.pageCount(), 3);
        EXPECT_EQ(form.NumEdit1->text(), QStringLiteral("1"));
        EXPECT_EQ(form.L_Status->text(), QStringLiteral("Página 1 de 3"));
    });
    EXPECT_EQ(report.printed, 1); // generated once, on the page edit's focus
}

TEST(TF_Preview, ASecondShowingGeneratesThePagesAgain)
{
    // One report and one form serve both showings, so the count of 2 at the end means one
    // generation for each.
    PagesReport report(2);
    TF_Preview preview;
    withPages(preview, report, [](TF_Preview &) {});
    withPages(preview, report,
              [](TF_Preview &form) { EXPECT_EQ(form.L_Status->text(), "Página 1 de 2"); });
    EXPECT_EQ(report.printed, 2);
}

TEST(TF_Preview, ButtonsAndKeysOfThePageEditTurnThePages)
{
    PagesReport report(4);
    TF_Preview preview;
    withPages(preview, report, [](TF_Preview &form) {
        // Each step starts from the page the last one left: of 4 pages, SpeedButton6 goes to 4,
        // SpeedButton4 back to 3, SpeedButton3 to 1 and SpeedButton5 on to 2.
        form.SpeedButton6->click();
        EXPECT_EQ(form.currentPage(), 4);
        EXPECT_EQ(form.NumEdit1->text(), QStringLiteral("4"));
        EXPECT_EQ(form.L_Status->text(), QStringLiteral("Página 4 de 4"));
        form.SpeedButton4->click();
        EXPECT_EQ(form.currentPage(), 3);
        form.SpeedButton3->click();
        EXPECT_EQ(form.currentPage(), 1);
        form.SpeedButton5->click();
        EXPECT_EQ(form.currentPage(), 2);

        pressKey(form.NumEdit1, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(form.currentPage(), 4);
        pressKey(form.NumEdit1, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(form.currentPage(), 1);

        // The edit is on page 1 at this point, so arriving at 3 can only come from the number put
        // in and confirmed with Return.
        form.NumEdit1->setText(QStringLiteral("3"));
        pressKey(form.NumEdit1, Qt::Key_Return);
        EXPECT_EQ(form.currentPage(), 3);
    });
}

TEST(TF_Preview, PageUpAtTheTopOfPageOneKeepsItAndScrollsToItsBottom)
{
    PagesReport report(2);
    TF_Preview preview;
    withPages(preview, report, [](TF_Preview &form) {
        QScrollBar *bar = form.pageView()->verticalScrollBar();
        // Ctrl+Home puts the view at a known place, the top of page one, before the position is
        // noted.
        pressKey(form.NumEdit1, Qt::Key_Home, Qt::ControlModifier);
        const int top = bar->value();
        pressKey(form.NumEdit1, Qt::Key_PageUp);
        EXPECT_EQ(form.currentPage(), 1);
        EXPECT_GT(bar->value(), top);
        // scrolled down now: the next Page Up scrolls back up by ten increments
        const int bottom = bar->value();
        pressKey(form.NumEdit1, Qt::Key_PageUp);
        // The scroll stops at the bar's minimum. With a minimum of 0 and a step of 20, a bottom of
        // 600 gives 600 - 200 = 400, and Down then gives 420; a bottom of 150 would give 0, not
        // -50.
        EXPECT_EQ(bar->value(), std::max(bar->minimum(), bottom - 10 * bar->singleStep()));
        EXPECT_EQ(form.currentPage(), 1);
        pressKey(form.NumEdit1, Qt::Key_Down);
        EXPECT_EQ(bar->value(),
                  std::max(bar->minimum(), bottom - 10 * bar->singleStep()) + bar->singleStep());
    });
}

TEST(TF_Preview, PageDownScrollsThroughThePageAndThenTurnsIt)
{
    PagesReport report(2);
    TF_Preview preview;
    withPages(preview, report, [](TF_Preview &form) {
        QScrollBar *bar = form.pageView()->verticalScrollBar();
        pressKey(form.NumEdit1, Qt::Key_Home, Qt::ControlModifier);
        const int top = bar->value();
        pressKey(form.NumEdit1, Qt::Key_PageDown); // not at the bottom: ten increments
        // There is no clamp in this expectation, so it holds only while the bar has room for ten
        // steps below the top of the page.
        EXPECT_EQ(bar->value(), top + 10 * bar->singleStep());

        pressKey(form.NumEdit1, Qt::Key_Home, Qt::ControlModifier);
        pressKey(form.NumEdit1, Qt::Key_End); // End alone: the bottom of this page
        EXPECT_EQ(form.currentPage(), 1);
        const int bottom = bar->value();
        EXPECT_GT(bottom, top);
        pressKey(form.NumEdit1, Qt::Key_PageDown); // at the bottom: the next page, at its top
        EXPECT_EQ(form.currentPage(), 2);
        const int topOfTwo = bar->value();
        // One scroll bar spans all the pages, so the top of page two has a higher value than the
        // bottom position of page one.
        EXPECT_GT(topOfTwo, bottom);
        // Moves off the top first, so that Home has something to undo.
        pressKey(form.NumEdit1, Qt::Key_Down);
        pressKey(form.NumEdit1, Qt::Key_Home); // Home alone: back to the top of this page
        EXPECT_EQ(form.currentPage(), 2);
        EXPECT_EQ(bar->value(), topOfTwo);
    });
}

TEST(TF_Preview, TheMenuItemsFocusTheEditAndTheZoomAndPrint)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("menu.pdf"));
    PagesReport report(1);
    TF_Preview preview;
    // Has to be set before the showing, since the print is triggered while Execute() is still
    // running.
    preview.setPdfOutput(pdf);
    withPages(preview, report, [](TF_Preview &form) {
        const QList<QAction *> items = form.PopupMenu1->actions();
        // Positions count the separators too: 0 Imprime, 1 separator, 2 Ir para página, 3 Zoom.
        // Zoom is triggered first because the page edit has the focus on opening; the second item
        // then has a real change of focus to make.
        items.at(3)->trigger(); // Zoom
        EXPECT_EQ(form.focusWidget(), form.AdrockComboBox1);
        items.at(2)->trigger(); // Ir para página ...
        EXPECT_EQ(form.focusWidget(), form.NumEdit1);
        items.at(0)->trigger(); // Imprime
    });
    EXPECT_EQ(report.printed, 2); // the preview, then the print
    // The size of a file that does not exist is 0, so this also catches a print that wrote
    // nothing.
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
}

TEST(TF_Preview, ZoomChoicesSetTheViewerAndGiveTheFocusBack)
{
    const struct
    {
        // Position in the zoom list: 1 is "Página Inteira", 2 "Tamanho Normal", 5 "50%" and 8
        // "150%". Position 0, the one selected on opening, comes last so that choosing it is a
        // real change.
        int index;
        QPrintPreviewWidget::ZoomMode mode;
        qreal factor; // 0: not looked at
    } casos[] = {
        {1, QPrintPreviewWidget::FitInView, 0},    {2, QPrintPreviewWidget::CustomZoom, 1.0},
        {5, QPrintPreviewWidget::CustomZoom, 0.5}, {8, QPrintPreviewWidget::CustomZoom, 1.5},
        {0, QPrintPreviewWidget::FitToWidth, 0},
    };
    PagesReport report(1);
    TF_Preview preview;
    withPages(preview, report, [&](TF_Preview &form) {
        for (const auto &caso : casos) {
            SCOPED_TRACE(caso.index);
            // Moves the focus away from the page edit, otherwise the check that it comes back
            // would prove nothing.
            form.AdrockComboBox1->setFocus();
            form.AdrockComboBox1->setCurrentIndex(caso.index);
            // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the
            // user, so the test emits it itself.
            emit form.AdrockComboBox1->activated(caso.index);
            EXPECT_EQ(form.ppViewer1->zoomMode(), caso.mode);
            if (caso.factor > 0) {
                EXPECT_DOUBLE_EQ(form.ppViewer1->zoomFactor(), caso.factor);
            }
            EXPECT_EQ(form.focusWidget(), form.NumEdit1);
        }
    });
}

TEST(TF_Preview, ImprimePrintsEveryPageToThePdfFile)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("paginas.pdf"));
    PagesReport report(3);
    TF_Preview preview;
    preview.setPdfOutput(pdf);
    withPages(preview, report, [](TF_Preview &form) { form.B_Imprime->click(); });
    // Read only after withPages() has returned, when the print and the showing are both over.
    const QString text = pdfText(pdf);
    for (const char *folha : {"Folha 1", "Folha 2", "Folha 3"})
        EXPECT_TRUE(text.contains(QLatin1String(folha))) << folha;
}

TEST(TF_Preview, TheContextMenuHoldsItsItemsInOrderWithTheirKeys)
{
    TF_Preview preview;
    QStringList items;
    // The form is never shown here, so the items must be in place once it is constructed.
    // Separators become "-" to have their positions checked as well.
    for (QAction *a : preview.PopupMenu1->actions())
        items << (a->isSeparator() ? QStringLiteral("-")
                                   : a->text() + QLatin1Char(' ') + a->shortcut().toString());
    EXPECT_EQ(items, (QStringList{"Imprime Ctrl+P", "-", "Ir para página ... Ctrl+G", "Zoom Ctrl+Z",
                                  "-", "Sair Esc"}));
}

TEST(TF_Preview, EscClosesTheWindow)
{
    PagesReport report(1);
    TF_Preview preview;
    bool seen = false;
    // Does not use withPages(), whose click on B_Sair would close the form and hide an Esc that
    // did nothing. Nor does it wait for the pages.
    ModalWatcher operador([&](QWidget *modal) {
        if (seen)
            return;
        seen = true;
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    preview.Execute(report);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(preview.isVisible());
}

} // namespace
