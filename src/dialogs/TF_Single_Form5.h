#pragma once

#include <QAction>
#include <QDialog>
#include <QPushButton>

class QHBoxLayout;
class QVBoxLayout;

// The base of the module's list forms: its keyboard behaviour and its way out.
// Enter anywhere on the form moves focus to the next control, except in a data grid
// (where it moves the current cell one column right, wrapping to the first column) and
// in a multi-line memo (where it stays a line break).
class TF_Single_Form5 : public QDialog
{
    Q_OBJECT

public:
    explicit TF_Single_Form5(QWidget *parent = nullptr);
    ~TF_Single_Form5() override;

    QPushButton *const B_Sair;
    QAction *const Sair1; // Esc; clicks B_Sair

protected:
    // Derived forms put their controls here, and their buttons beside B_Sair.
    QVBoxLayout *contentLayout() const { return m_content; }
    QHBoxLayout *buttonLayout() const { return m_buttons; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void B_SairClick();
    void Sair1Click();
    bool handleEnter(QWidget *focused);

    QVBoxLayout *m_content;
    QHBoxLayout *m_buttons;
    bool m_previewing = false;
};

// The name of the form last shown; empty once that form is destroyed.
QString activeFormName();
