#pragma once

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>
#include <exception>

class QGraphicsView;
class Report;

// The module's report preview: a maximised window with the report's pages, page
// navigation, zoom and printing. The pages are generated when the page-number edit first
// gains focus in a showing, as the operator starts to page.
class TF_Preview : public QDialog
{
    Q_OBJECT

public:
    explicit TF_Preview(QWidget *parent = nullptr);
    ~TF_Preview() override;

    // Shows `report` modally; returns once the window has closed.
    void Execute(Report &report);

    // B_Imprime prints to this PDF file instead of asking for a printer (tests, exports).
    void setPdfOutput(const QString &path);

    QPrintPreviewWidget *const ppViewer1;
    QLabel *const L_Status;
    QPushButton *const B_Sair;
    QPushButton *const B_Imprime;
    QToolButton *const SpeedButton3; // first page
    QToolButton *const SpeedButton4; // previous page
    QToolButton *const SpeedButton5; // next page
    QToolButton *const SpeedButton6; // last page
    QLineEdit *const NumEdit1;
    QComboBox *const AdrockComboBox1;
    QMenu *const PopupMenu1;

    bool Executed = false;

    int currentPage() const { return ppViewer1->currentPage(); }
    int pageCount() const { return ppViewer1->pageCount(); }
    // The viewer's scroll bars, for what the keys of the page edit do.
    QGraphicsView *pageView() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void NumEdit1Enter();
    void NumEdit1Exit();
    void NumEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void AdrockComboBox1Change(int index);
    void B_ImprimeClick();
    void ppViewer1PaintRequested(QPrinter *printer);
    void ppViewer1PageChange();

    void irParaPagina(int page);
    void irParaPaginaDoEdit();
    // The page's place in the viewport's coordinates.
    QRect pageRectInView(int page) const;
    void scrollToPageTop(int page);
    void scrollToPageBottom(int page);
    void scrollBy(Qt::Orientation orientation, int increments);
    void rethrowReportFailure();

    QPrinter m_printer;
    Report *m_report = nullptr;
    bool m_printing = false;
    std::exception_ptr m_reportFailure; // of the last painting, until raised again
};
