/*
 * Sends each box through one process-wide presenter, which starts as a real modal QMessageBox and
 * can be swapped.
 */
#include "MessageBoxes.h"

namespace {

QMessageBox::StandardButton presentModally(const MessageBoxRequest &request)
{
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, request.parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

MessageBoxPresenter &currentPresenter()
{
    static MessageBoxPresenter presenter = presentModally;
    return presenter;
}

} // namespace

QMessageBox::StandardButton showMessageBox(const QString &text, const QString &caption,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons, QWidget *parent)
{
    return currentPresenter()(MessageBoxRequest{text, caption, icon, buttons, parent});
}

MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter presenter)
{
    MessageBoxPresenter previous = std::move(currentPresenter());
    // The move above leaves the slot in an unspecified state, so it is assigned on both paths; an
    // empty presenter would make the next box throw std::bad_function_call.
    currentPresenter() = presenter ? std::move(presenter) : MessageBoxPresenter(presentModally);
    return previous;
}
