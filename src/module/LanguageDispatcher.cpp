/*
 * Holds the active language as a number, gives its name and signals when it changes.
 */
#include "LanguageDispatcher.h"

LanguageDispatcher::LanguageDispatcher(QObject *parent) : QObject(parent) {}

const QStringList &LanguageDispatcher::languages()
{
    static const QStringList names{QStringLiteral("Portuguese"), QStringLiteral("Spanish"),
                                   QStringLiteral("English")};
    return names;
}

QString LanguageDispatcher::activeLanguageName() const
{
    // The setter keeps m_active within 1 to 3, so this index stays within 0 to 2.
    return languages().at(m_active - 1);
}

void LanguageDispatcher::setActiveLanguage(int language)
{
    if (language < 1 || language > languages().size())
        language = Portuguese;
    if (language == m_active)
        return;
    m_active = language;
    emit activeLanguageChanged(language);
}
