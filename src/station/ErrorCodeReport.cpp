/*
 * Prints the error-code table in two passes over the rows. The first measures every row on the
 * printer and deals the row indexes out to pages, so the page total is known before anything is
 * drawn; the second draws header, grid and footer page by page. Both passes must use the same
 * fonts, widths and padding, or the text no longer fits the cells measured for it. Positions are
 * given in millimetres and turned into printer pixels by PageMetrics.
 */
#include "ErrorCodeReport.h"

#include "KorvaError.h"
#include "PlantLocale.h"
#include "Query.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <vector>

namespace {

// The layout, in millimetres.
constexpr double margin = 6.35;
constexpr double headerHeight = 25.4;
constexpr double footerHeight = 10.0;
constexpr double logoWidth = 47.9;
constexpr double logoHeight = 16.1;
// The widths add up to 197.5 mm. Letter paper is 215.9 mm wide and leaves 203.2 mm between the
// margins, so the grid fits.
constexpr double columnWidths[] = {25.8, 83.8, 87.9};
constexpr double cellPadding = 1.2;
constexpr double minimumRowHeight = 6.0;

const QString reportTitle = QStringLiteral("Tabela de Erros do PLC / ERP");
const QString footerText = QStringLiteral("Talvenor - Sistemas Coperativos");

QFont arial(int points, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Millimetres to the printer's pixels, and the report's fonts measured on that printer.
class PageMetrics
{
public:
    // The resolution is read once, here. At 600 dpi it gives 600 / 25.4 = 23.6 dots per
    // millimetre, so a 6 mm row is about 142 dots high.
    explicit PageMetrics(QPrinter &printer)
        : m_printer(printer), m_dotsPerMm(printer.resolution() / 25.4)
    {
    }

    double mm(double value) const { return value * m_dotsPerMm; }
    QRectF mmRect(double x, double y, double w, double h) const
    {
        return QRectF(mm(x), mm(y), mm(w), mm(h));
    }
    // Height of `text` wrapped to `width` pixels; nothing for an empty text.
    double textHeight(const QFont &font, double width, const QString &text) const
    {
        if (text.isEmpty())
            return 0;
        // Measured for the printer as the paint device; metrics of the screen would give heights
        // at another resolution.
        const QFontMetricsF metrics(font, &m_printer);
        // The huge height leaves the width as the only limit, so the box grows by as many lines as
        // the wrapping needs.
        return metrics
            .boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap | Qt::AlignHCenter, text)
            .height();
    }

private:
    QPrinter &m_printer;
    double m_dotsPerMm;
};

struct Fonts
{
    QFont title = arial(18, true);
    QFont columnTitle = arial(8, true);
    QFont codigo = arial(10);
    QFont descricao = arial(9);
    QFont label1 = arial(7);
    QFont label2 = arial(7, true);
    QFont footer = arial(8);
};

// Left edge of a column in millimetres, the sum of the widths before it: columnLeft(2) is 25.8 +
// 83.8 = 109.6. An index of 3 gives the right edge of the table, which the horizontal rules use.
double columnLeft(int column)
{
    double x = 0;
    for (int c = 0; c < column; ++c)
        x += columnWidths[c];
    return x;
}

} // namespace

QString ErrorCodeReport::title() const
{
    return reportTitle;
}

QList<ErrorCodeRow> ErrorCodeReport::rowsOf(Query &query)
{
    QList<ErrorCodeRow> rows;
    for (query.first(); !query.eof(); query.next())
        rows.append({query.value(QStringLiteral("CODIGO")).toString(),
                     query.value(QStringLiteral("DESCRICAO")).toString(),
                     query.value(QStringLiteral("LABEL1")).toString(),
                     query.value(QStringLiteral("LABEL2")).toString()});
    // Puts the query back on its first row, so reading the rows does not leave it at the end.
    query.first();
    return rows;
}

void ErrorCodeReport::print(QPrinter &printer)
{
    // Runs before the rows, the logo and the print time are read, so a change it makes to them
    // still reaches this printing.
    if (beforePrint)
        beforePrint();

    printer.setDocName(reportTitle);
    printer.setFullPage(false);
    // The layout must be set before the area is computed and before the painter begins, since both
    // depend on it.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                      QMarginsF(margin, margin, margin, margin),
                                      QPageLayout::Millimeter));
    const PageMetrics m(printer);
    const Fonts fonts;
    // With full page off the painter's origin is the corner inside the margins, so only the size
    // of the paint rectangle is taken.
    const QRectF area(QPointF(0, 0),
                      printer.pageLayout().paintRectPixels(printer.resolution()).size());
    const double pad = m.mm(cellPadding);

    // Each row as tall as its tallest cell; rows fill a page's detail band in turn.
    QList<double> heights;
    for (const ErrorCodeRow &row : m_rows) {
        const double codigo =
            m.textHeight(fonts.codigo, m.mm(columnWidths[0]) - 2 * pad, row.codigo);
        const double descricao =
            m.textHeight(fonts.descricao, m.mm(columnWidths[1]) - 2 * pad, row.descricao);
        const double labelWidth = m.mm(columnWidths[2]) - 2 * pad;
        // The two labels stand one above the other in the third column, so their heights add up;
        // an empty one takes no room.
        const double labels = m.textHeight(fonts.label1, labelWidth, row.label1) +
                              m.textHeight(fonts.label2, labelWidth, row.label2);
        const double tallest = std::max({codigo, descricao, labels}) + 2 * pad;
        heights.append(std::max(tallest, m.mm(minimumRowHeight)));
    }
    const double detailTop = m.mm(headerHeight);
    const double detailBottom = area.height() - m.mm(footerHeight);
    // Starting with one page makes a report without rows still print its header and footer, as
    // page 1 of 1.
    std::vector<std::vector<int>> pages(1);
    double y = detailTop;
    for (int r = 0; r < heights.size(); ++r) {
        // The printable height is 266.7 mm, so the detail band runs from 25.4 to 256.7 mm and has
        // room for 38 rows of the minimum height. The test for an empty page keeps a row taller
        // than the band from leaving a blank page before it.
        if (y + heights[r] > detailBottom && !pages.back().empty()) {
            pages.emplace_back();
            y = detailTop;
        }
        pages.back().push_back(r);
        y += heights[r];
    }
    m_pageCount = int(pages.size());

    QPainter painter;
    if (!painter.begin(&printer))
        throw KorvaError(QStringLiteral("Não foi possível imprimir o relatório."));
    // Taken once, so that every page bears the same time.
    const QDateTime printedAt = m_printedAt.isValid() ? m_printedAt : QDateTime::currentDateTime();
    QPen rule(Qt::black);
    rule.setWidthF(m.mm(0.2));

    for (size_t p = 0; p < pages.size(); ++p) {
        // begin() has already opened the first page, so a new one is asked for only between pages.
        if (p > 0)
            printer.newPage();

        // header
        if (logoVisible && !m_logo.isNull())
            painter.drawImage(m.mmRect(0, 0, logoWidth, logoHeight), m_logo);
        painter.setFont(fonts.title);
        painter.setPen(Qt::black);
        painter.drawText(
            QRectF(m.mm(logoWidth + 2), 0, area.width() - m.mm(logoWidth + 2), m.mm(logoHeight)),
            Qt::AlignRight | Qt::AlignVCenter, reportTitle);
        painter.setFont(fonts.columnTitle);
        // The titles span 19.9 to 24.4 mm, the rule below them lies at 24.6 mm and the grid starts
        // at 25.4 mm.
        const double titlesTop = m.mm(headerHeight - 5.5);
        painter.drawText(QRectF(0, titlesTop, m.mm(columnWidths[0]), m.mm(4.5)), Qt::AlignCenter,
                         QStringLiteral("Código DataMatrix"));
        painter.drawText(
            QRectF(m.mm(columnLeft(1)) + pad, titlesTop, m.mm(columnWidths[1]), m.mm(4.5)),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Descrição do Erro"));
        painter.setPen(rule);
        painter.drawLine(QPointF(0, m.mm(headerHeight - 0.8)),
                         QPointF(m.mm(columnLeft(3)), m.mm(headerHeight - 0.8)));

        // detail: a table grid of three columns
        y = detailTop;
        for (const int r : pages[p]) {
            const ErrorCodeRow &row = m_rows[r];
            const double h = heights[r];
            painter.setPen(rule);
            for (int c = 0; c < 3; ++c)
                painter.drawRect(QRectF(m.mm(columnLeft(c)), y, m.mm(columnWidths[c]), h));
            // Needed for each row: the rule pen was just set, and the second label will set a red
            // one.
            painter.setPen(Qt::black);
            painter.setFont(fonts.codigo);
            painter.drawText(QRectF(m.mm(columnLeft(0)) + pad, y + pad,
                                    m.mm(columnWidths[0]) - 2 * pad, h - 2 * pad),
                             Qt::AlignCenter | Qt::TextWordWrap, row.codigo);
            painter.setFont(fonts.descricao);
            painter.drawText(QRectF(m.mm(columnLeft(1)) + pad, y + pad,
                                    m.mm(columnWidths[1]) - 2 * pad, h - 2 * pad),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, row.descricao);
            const double labelWidth = m.mm(columnWidths[2]) - 2 * pad;
            const double h1 = m.textHeight(fonts.label1, labelWidth, row.label1);
            const double h2 = m.textHeight(fonts.label2, labelWidth, row.label2);
            // Centres the pair of labels as one block: with h = 100 and both labels 30 high, the
            // first starts 20 below the row's top and the second 50 below it.
            double ly = y + (h - h1 - h2) / 2;
            const double lx = m.mm(columnLeft(2)) + pad;
            painter.setFont(fonts.label1);
            painter.drawText(QRectF(lx, ly, labelWidth, h1), Qt::AlignCenter | Qt::TextWordWrap,
                             row.label1);
            ly += h1;
            painter.setFont(fonts.label2);
            painter.setPen(Qt::red);
            painter.drawText(QRectF(lx, ly, labelWidth, h2), Qt::AlignCenter | Qt::TextWordWrap,
                             row.label2);
            y += h;
        }

        // footer
        const QRectF footer(0, area.height() - m.mm(footerHeight), m.mm(columnLeft(3)),
                            m.mm(footerHeight));
        painter.setPen(rule);
        painter.drawLine(footer.topLeft() + QPointF(0, m.mm(2)),
                         footer.topRight() + QPointF(0, m.mm(2)));
        painter.setPen(Qt::black);
        painter.setFont(fonts.footer);
        // The three footer texts share this rectangle and are kept apart only by their alignment.
        const QRectF line = footer.adjusted(0, m.mm(3), 0, 0);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, formatDateTime(printedAt));
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter, footerText);
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Página %1 de %2").arg(p + 1).arg(pages.size()));
    }
    painter.end();
}
