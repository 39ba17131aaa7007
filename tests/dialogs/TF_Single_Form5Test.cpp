/*
 * Checks the keyboard, closing and active-form behaviour that TF_Single_Form5 gives to forms
 * derived from it, using a small list form with a grid, two edits and a memo. The key tests share
 * a fixture that shows and activates the form, because real focus exists only in an active window.
 * The exit tests create their own forms so that they decide when each is closed or destroyed.
 */
#include "TF_Single_Form5.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A list form as the module builds them: a grid, two edits and a memo.
class ListForm : public TF_Single_Form5
{
public:
    ListForm()
    {
        // This name is what activeFormName() is expected to return while the form is the active
        // one.
        setObjectName(QStringLiteral("F_ListaTeste"));
        model.setRowCount(2);
        model.setColumnCount(3);
        grid->setModel(&model);
        contentLayout()->addWidget(first);
        contentLayout()->addWidget(second);
        contentLayout()->addWidget(grid);
        contentLayout()->addWidget(memo);
    }

    QStandardItemModel model;
    // Qt's default tab order follows the order in which widgets are created, hence the order of
    // these members: first, second, grid, memo. Reordering them changes where Enter takes the
    // focus.
    QLineEdit *first = new QLineEdit(this);
    QLineEdit *second = new QLineEdit(this);
    QTableView *grid = new QTableView(this);
    QPlainTextEdit *memo = new QPlainTextEdit(this);
};

class TF_Single_Form5Keys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    void focus(QWidget *widget)
    {
        widget->setFocus();
        // A change of focus may arrive late, so this waits up to five seconds. The failure ends
        // this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }, 5000));
    }

    ListForm form;
};

TEST_F(TF_Single_Form5Keys, EnterInTheGridMovesOneColumnRightAndWrapsAfterTheLast)
{
    const struct
    {
        int from;
        int to;
    } casos[] = {{0, 1}, {1, 2}, {2, 0}};
    focus(form.grid);
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.from);
        form.grid->setCurrentIndex(form.model.index(1, caso.from));
        QTest::keyClick(form.grid, Qt::Key_Return);
        EXPECT_EQ(form.grid->currentIndex(), form.model.index(1, caso.to));
        EXPECT_EQ(QApplication::focusWidget(), form.grid);
    }
}

TEST_F(TF_Single_Form5Keys, EnterInALineEditMovesFocusToTheNextControl)
{
    focus(form.first);
    QTest::keyClick(form.first, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), form.second);
    QTest::keyClick(form.second, Qt::Key_Enter); // the keypad's Enter too
    EXPECT_EQ(QApplication::focusWidget(), form.grid);
    // Enter must not have closed the form, which a dialog with a default button could do.
    EXPECT_TRUE(form.isVisible());
}

TEST_F(TF_Single_Form5Keys, EnterInAMemoIsLeftToTheMemo)
{
    focus(form.memo);
    QTest::keyClicks(form.memo, QStringLiteral("linha 1"));
    QTest::keyClick(form.memo, Qt::Key_Return);
    QTest::keyClicks(form.memo, QStringLiteral("linha 2"));
    // The line break between the two texts is the Return itself, which the form left for the memo
    // to handle.
    EXPECT_EQ(form.memo->toPlainText(), QStringLiteral("linha 1\nlinha 2"));
    EXPECT_EQ(QApplication::focusWidget(), form.memo);
}

TEST_F(TF_Single_Form5Keys, OtherKeysReachTheControl)
{
    focus(form.first);
    QTest::keyClicks(form.first, QStringLiteral("abc"));
    EXPECT_EQ(form.first->text(), QStringLiteral("abc"));
}

TEST(TF_Single_Form5Exit, SairAndEscCloseTheForm)
{
    ListForm form;
    EXPECT_EQ(form.B_Sair->text(), QStringLiteral("&Sair"));
    EXPECT_EQ(form.Sair1->text(), QStringLiteral("&Sair"));
    EXPECT_EQ(form.Sair1->shortcut(), QKeySequence(Qt::Key_Escape));

    form.show();
    form.B_Sair->click();
    EXPECT_FALSE(form.isVisible());

    // The same form is shown again, so each way of closing is tried from a visible window.
    // trigger() bypasses the keyboard, which is why the Esc shortcut is checked separately above.
    form.show();
    form.Sair1->trigger();
    EXPECT_FALSE(form.isVisible());
}

TEST(TF_Single_Form5Exit, TheShownFormIsTheActiveOneUntilItIsDestroyed)
{
    // Held by pointers so that the test chooses the order of destruction: first the form that is
    // no longer active, then the active one.
    auto form = std::make_unique<ListForm>();
    form->show();
    EXPECT_EQ(activeFormName(), QStringLiteral("F_ListaTeste"));

    auto other = std::make_unique<TF_Single_Form5>();
    other->show();
    EXPECT_EQ(activeFormName(), QStringLiteral("F_Single_Form5"));
    form.reset(); // not the active one: the name stays
    EXPECT_EQ(activeFormName(), QStringLiteral("F_Single_Form5"));
    other.reset();
    EXPECT_EQ(activeFormName(), QString());
}

} // namespace
