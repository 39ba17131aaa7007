#pragma once

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

// Stands in for the operator in front of modal dialogs: while it lives, every modal
// dialog that comes up is handed to `answer`, which looks at it and must close it.
// It polls from the event loop, which keeps running inside the dialog's exec().
// With KORVA_SCREENSHOT_DIR set, each dialog is saved there as <objectName>.png first.
class ModalWatcher
{
public:
    explicit ModalWatcher(std::function<void(QWidget *)> answer) : m_answer(std::move(answer))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            ++m_seen;
            const QString shots = qEnvironmentVariable("KORVA_SCREENSHOT_DIR");
            if (!shots.isEmpty())
                modal->grab().save(QDir(shots).filePath(modal->objectName() + ".png"));
            m_answer(modal);
        });
        m_timer.start();
    }

    int seen() const { return m_seen; }

private:
    std::function<void(QWidget *)> m_answer;
    QTimer m_timer;
    int m_seen = 0;
};

// The modal dialog as the form the test expects; any other dialog fails the test and is
// closed, so that the code under test does not wait for an operator forever.
template <typename Form> Form *expectForm(QWidget *modal)
{
    if (auto *form = qobject_cast<Form *>(modal))
        return form;
    ADD_FAILURE() << "unexpected dialog " << qPrintable(modal->objectName());
    modal->hide();
    return nullptr;
}
