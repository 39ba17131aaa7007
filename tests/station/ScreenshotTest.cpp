#include "StationScreen.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

namespace {

using Screenshot = StationScreenTest;

// A picture of the running station over the demo's rows of the day, for people to look at.
TEST_F(Screenshot, TheRunningStationIsSavedAsAPicture)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    screen.showNormal();
    screen.resize(1366, 768);
    ASSERT_TRUE(screen.selecionaLinha(0)); // all lines
    screen.btnInicioClick();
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
}

} // namespace
