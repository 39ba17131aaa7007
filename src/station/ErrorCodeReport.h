#pragma once

#include "Report.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>

class Query;

// One row of the error-code table (Q_ListError).
struct ErrorCodeRow
{
    QString codigo;
    QString descricao;
    QString label1; // the reading as the scale log shows it
    QString label2; // the reading string as the controller sends it
};

// The error-code table as a printed report (ppRListError): Letter paper with 6.35 mm
// margins; on every page a header with the company logo, the title and the column titles,
// the table of codes, and a footer with the page of the page count, the date and time of
// printing and the footer text.
class ErrorCodeReport : public Report
{
public:
    QString title() const override;
    void print(QPrinter &printer) override;

    // Every row of an open Q_ListError, in its order.
    static QList<ErrorCodeRow> rowsOf(Query &query);
    void setRows(QList<ErrorCodeRow> rows) { m_rows = std::move(rows); }
    const QList<ErrorCodeRow> &rows() const { return m_rows; }

    // The logo image of the header: shown stretched when visible; a null image leaves its
    // place empty.
    bool logoVisible = true;
    void setLogo(const QImage &logo) { m_logo = logo; }
    const QImage &logo() const { return m_logo; }

    // Runs at the start of every printing (the preview's pages included).
    std::function<void()> beforePrint;

    // The footer's date and time; the moment of printing while none is set.
    void setPrintedAt(const QDateTime &when) { m_printedAt = when; }

    // Pages of the last printing.
    int pageCount() const { return m_pageCount; }

private:
    QList<ErrorCodeRow> m_rows;
    QImage m_logo;
    QDateTime m_printedAt;
    int m_pageCount = 0;
};
