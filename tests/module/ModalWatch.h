#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

// Watches, from inside whatever event loop runs, for modal windows: notes each one
// (class and, for a message box, its text and icon) and closes it, so a modal call
// under test returns. Stops when it goes out of scope.
class ModalWatch
{
public:
    struct Seen
    {
        QWidget *window;
        QString className;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    ModalWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
        m_timer.start(10);
    }

    const QList<Seen> &seen() const { return m_seen; }

private:
    void check()
    {
        QWidget *window = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QDialog *>(window);
        if (!dialog || !dialog->isVisible())
            return;
        Seen s{window,
               QString::fromLatin1(window->metaObject()->className()),
               {},
               QMessageBox::NoIcon};
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            s.text = box->text();
            s.icon = box->icon();
        }
        m_seen.append(s);
        dialog->reject();
    }

    QTimer m_timer;
    QList<Seen> m_seen;
};
