#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The station screen the module showed, found among the application's windows (the
// host knows the module only through its exports, so by class name and meta-object).
QWidget *findStationWindow();

// Shows the station screen full screen, on any platform plugin: a kiosk with a desktop or a
// window system gets the same screen as one drawn straight on the display.
void showStationFullScreen(QWidget *station);

// Drives the shown station screen from the command line: --line and --start (which also
// makes the station restart a reading thread that failed: nobody stands by it).
// Returns false with `error` set when the screen does not offer what was asked.
bool selectStationLine(QWidget *station, int line, QString &error);
bool startStation(QWidget *station, QString &error);
// Stops the station as the process ends: its reading threads run their end steps (the line
// told, the box in hand answered, the links closed) before this returns.
void stopStation(QWidget *station);

// Saves a picture of the station screen once it has loaded its rows (or, when the
// screen does not say so, after a short settling time), then ends the event loop with
// exit code 0, or 1 when the file cannot be written. With `atEnd` the picture waits for
// take(): a station that runs for a while is pictured as it stands when it ends.
class ScreenshotTaker : public QObject
{
    Q_OBJECT

public:
    ScreenshotTaker(QWidget *station, QString path, bool atEnd, QObject *parent = nullptr);

    void take();

private slots:
    void onRowsLoaded();

private:
    QWidget *m_station;
    QString m_path;
    bool m_taken = false;
};
