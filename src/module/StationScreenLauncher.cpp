#include "StationScreenLauncher.h"

#include "ClockCheck.h"
#include "U_KORVA.h"

#include <QDialog>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>

namespace {

// Deletes the screen on every way out, unless it already deleted itself on closing.
class ScreenOwner
{
public:
    explicit ScreenOwner(QDialog *screen) : m_screen(screen) {}
    ~ScreenOwner() { delete m_screen.data(); }
    ScreenOwner(const ScreenOwner &) = delete;
    ScreenOwner &operator=(const ScreenOwner &) = delete;

private:
    QPointer<QDialog> m_screen;
};

} // namespace

void showStationScreen(QDialog *screen, bool modal, const ScreenClocks &clocks)
{
    // The layout's size limits are settled before the window exists and go with it; set on
    // the shown window they would be a change some platforms (offscreen) cannot take.
    if (QLayout *layout = screen->layout())
        layout->activate();
    if (!modal) {
        screen->setAttribute(Qt::WA_DeleteOnClose);
        screen->show();
        return;
    }

    ScreenOwner owner(screen);
    const QDateTime server = clocks.server ? clocks.server() : DataServidor();
    const QDateTime local = clocks.local ? clocks.local() : QDateTime::currentDateTime();
    if (!serverClockAgrees(server, local)) {
        QMessageBox::warning(
            nullptr, QStringLiteral("Aviso"),
            QStringLiteral("Data/hora do servidor é muito diferente do computador local."),
            QMessageBox::Ok);
        return;
    }
    screen->exec();
}
