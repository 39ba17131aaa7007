#include "StationWindow.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

constexpr char StationClass[] = "TF_ProducaoAutomatizada";
// The screen loads its first rows once the event loop runs (after a line started with it)
// and reports every load. Longest wait for such a report before the picture is taken.
constexpr int SettleMs = 1000;
// Paint events queued by the last load run before the picture is taken.
constexpr int AfterLoadMs = 100;

} // namespace

QWidget *findStationWindow()
{
    QWidget *anyDialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (qstrcmp(w->metaObject()->className(), StationClass) == 0)
            return w;
        if (!anyDialog && qobject_cast<QDialog *>(w))
            anyDialog = w;
    }
    return anyDialog;
}

void showStationFullScreen(QWidget *station)
{
    station->showFullScreen();
}

bool selectStationLine(QWidget *station, int line, QString &error)
{
    bool selected = false;
    if (!QMetaObject::invokeMethod(station, "selecionaLinha", Qt::DirectConnection,
                                   Q_RETURN_ARG(bool, selected), Q_ARG(int, line))) {
        error = QStringLiteral("the station screen offers no line selection");
        return false;
    }
    if (!selected) {
        error = QStringLiteral("production line %1 is not available to this user").arg(line);
        return false;
    }
    return true;
}

bool startStation(QWidget *station, QString &error)
{
    // Nobody stands by an unattended station: a reading thread that fails is started again.
    QMetaObject::invokeMethod(station, "setReiniciaAutomaticamente", Qt::DirectConnection,
                              Q_ARG(bool, true));
    if (!QMetaObject::invokeMethod(station, "btnInicioClick", Qt::DirectConnection)) {
        error = QStringLiteral("the station screen offers no start");
        return false;
    }
    return true;
}

void stopStation(QWidget *station)
{
    QMetaObject::invokeMethod(station, "encerraEstacao", Qt::DirectConnection);
}

ScreenshotTaker::ScreenshotTaker(QWidget *station, QString path, bool atEnd, QObject *parent)
    : QObject(parent), m_station(station), m_path(std::move(path))
{
    if (atEnd)
        return;
    // The host does not link the screen's code: the signal is found by its name.
    if (station->metaObject()->indexOfSignal("rowsLoaded()") >= 0)
        connect(station, SIGNAL(rowsLoaded()), this, SLOT(onRowsLoaded()));
    QTimer::singleShot(SettleMs, this, &ScreenshotTaker::take);
}

void ScreenshotTaker::onRowsLoaded()
{
    QTimer::singleShot(AfterLoadMs, this, &ScreenshotTaker::take);
}

void ScreenshotTaker::take()
{
    if (m_taken)
        return;
    m_taken = true;
    const QImage picture = m_station->grab().toImage();
    if (!picture.save(m_path, "PNG")) {
        std::fprintf(stderr, "korva-host: cannot write the screenshot %s\n", qPrintable(m_path));
        QCoreApplication::exit(1);
        return;
    }
    QCoreApplication::exit(0);
}
