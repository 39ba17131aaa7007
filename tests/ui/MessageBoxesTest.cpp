/*
 * Tests showMessageBox through both of its routes: a presenter installed by the test, and the
 * default one that opens a real box. The first test captures the request and supplies the answer,
 * so no window is needed. The second lets the call block and has a timer press the button from
 * inside the box's event loop.
 */
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

TEST(MessageBoxes, PresenterReceivesTheRequestAndItsAnswerIsReturned)
{
    MessageBoxRequest seen;
    setMessageBoxPresenter([&](const MessageBoxRequest &request) {
        seen = request;
        return QMessageBox::No;
    });

    const auto answer =
        showMessageBox(QStringLiteral("Porta indisponível."), QStringLiteral(".:: Advertência ::."),
                       QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No);
    // The lambda holds a reference to the local request, so it must be removed before this test
    // ends; the next test also relies on the default presenter.
    setMessageBoxPresenter({});

    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(seen.text, QStringLiteral("Porta indisponível."));
    EXPECT_EQ(seen.caption, QStringLiteral(".:: Advertência ::."));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST(MessageBoxes, DefaultPresenterShowsAModalBoxWithTextAndCaption)
{
    QString shownText, shownCaption;
    QTimer closer;
    closer.setInterval(5);
    // Ticks that come before the box is visible do nothing, and the next one tries again 5 ms
    // later.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        closer.stop();
        shownText = box->text();
        shownCaption = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();

    const auto answer = showMessageBox(QStringLiteral("Data/hora do servidor é muito diferente."),
                                       QStringLiteral("Aviso"));

    EXPECT_EQ(answer, QMessageBox::Ok);
    EXPECT_EQ(shownText, QStringLiteral("Data/hora do servidor é muito diferente."));
    EXPECT_EQ(shownCaption, QStringLiteral("Aviso"));
}

} // namespace
