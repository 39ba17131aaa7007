#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

// Message boxes of the station (the platform's standard boxes: icon, caption, text,
// buttons), shown modally. The presenter is replaceable so that tests can answer a box
// without a person in front of the screen.
struct MessageBoxRequest
{
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QWidget *parent = nullptr;
};

using MessageBoxPresenter = std::function<QMessageBox::StandardButton(const MessageBoxRequest &)>;

// Returns the button the operator chose.
QMessageBox::StandardButton showMessageBox(const QString &text, const QString &caption,
                                           QMessageBox::Icon icon = QMessageBox::Warning,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QWidget *parent = nullptr);

// Replaces the presenter and returns the previous one; an empty one restores the default.
MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter presenter);
