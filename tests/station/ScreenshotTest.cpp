#include "StationScreen.h"

#include "ErrosProducao.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QTableView>

namespace {

class Screenshot : public StationScreenTest
{
protected:
    // The message as the grid's cell draws it: elided when the column is too narrow.
    static QString shownMessage(QTableView *grid, const QString &message)
    {
        const int margin =
            grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        return grid->fontMetrics().elidedText(
            message, Qt::ElideRight, grid->columnWidth(MainTableModel::Mensagem) - 2 * margin);
    }
};

// A picture of the running station over the demo's rows of the day, for people to look at;
// the messages of its boxes' errors read whole, every message in its cell's tooltip.
TEST_F(Screenshot, TheRunningStationIsSavedAsAPicture)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    screen.showNormal();
    screen.resize(1366, 768);
    CargasDaLista cargas(screen);
    ASSERT_TRUE(screen.selecionaLinha(0)); // all lines
    screen.btnInicioClick();
    ASSERT_TRUE(cargas.espera());
    ASSERT_GT(screen.gridModel().rowCount(), 0);

    QString dir = qEnvironmentVariable("KORVA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = QDir(dir).filePath(QStringLiteral("station-screen.png"));
    QFile::remove(path);

    const QPixmap picture = screen.grab();
    ASSERT_TRUE(picture.save(path, "PNG"));

    const QImage saved(path);
    ASSERT_FALSE(saved.isNull()) << path.toStdString();
    EXPECT_EQ(saved.size(), picture.size());
    EXPECT_GE(saved.width(), 1137);

    const MainTableModel &model = screen.gridModel();
    int boxErrors = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString message = model.displayText(row, MainTableModel::Mensagem);
        if (!message.startsWith(QLatin1String("ERROR_")))
            continue;
        SCOPED_TRACE(message.left(10).toStdString());
        EXPECT_EQ(model.data(model.index(row, MainTableModel::Mensagem), Qt::ToolTipRole), message);
        if (!TF_ProducaoAutomatizada::mensagensDaCaixa().contains(message))
            continue;
        ++boxErrors;
        EXPECT_EQ(shownMessage(screen.grid(), message), message);
    }
    EXPECT_GT(boxErrors, 0);
}

// The window as large as the display: on the usual plant display the grid reads whole what
// a box's checks say; on a wide one, every message of the error table with a fixed text.
TEST_F(Screenshot, OnTheUsualDisplays_TheMessageColumnReadsTheErrorsWhole)
{
    using namespace ErrosProducao;
    const QStringList daCaixa = TF_ProducaoAutomatizada::mensagensDaCaixa();
    const QStringList todas = daCaixa + QStringList{ERROR_0014, ERROR_0015, ERROR_0017, ERROR_0019,
                                                    ERROR_0021, ERROR_9992, ERROR_9993, ERROR_9994,
                                                    ERROR_9995, ERROR_9996, ERROR_9997};
    const struct
    {
        QSize display;
        const QStringList &messages;
    } casos[] = {
        {{1366, 768}, daCaixa},
        {{1920, 1080}, todas},
    };
    TF_ProducaoAutomatizada &screen = showScreen();
    screen.showNormal();
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.display.width());
        screen.resize(caso.display); // the layout follows at once: the window is shown
        for (const QString &message : caso.messages)
            EXPECT_EQ(shownMessage(screen.grid(), message), message);
    }
}

} // namespace
