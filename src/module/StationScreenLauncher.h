#pragma once

#include <QDateTime>
#include <functional>

class QDialog;

// The clocks compared before a modal station screen opens; tests replace them.
struct ScreenClocks
{
    std::function<QDateTime()> server; // DataServidor when empty
    std::function<QDateTime()> local;  // QDateTime::currentDateTime when empty
};

// Shows a newly created station screen and takes it over.
// Non-modal: shown at once, no clock check; it deletes itself when closed.
// Modal: the server clock is read first, then the local one; when they differ by more
// than 3 hours a warning replaces the screen. Either way the screen is deleted before
// returning, also when reading the server clock fails.
void showStationScreen(QDialog *screen, bool modal, const ScreenClocks &clocks = {});
