#pragma once

#include <QObject>
#include <QStringList>

// The user's language, for screens that register translations with it. Languages are
// numbered from 1 in the order of languages().
class LanguageDispatcher : public QObject
{
    Q_OBJECT

public:
    enum Language { Portuguese = 1, Spanish = 2, English = 3 };

    explicit LanguageDispatcher(QObject *parent = nullptr);

    static const QStringList &languages();

    int activeLanguage() const { return m_active; }
    QString activeLanguageName() const;
    // A number outside the known languages selects Portuguese.
    void setActiveLanguage(int language);

signals:
    void activeLanguageChanged(int language);

private:
    int m_active = Portuguese;
};
