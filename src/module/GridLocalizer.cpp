/*
 * Fills a key-to-text table from one language section of an INI file and answers lookups from it.
 * load() gets the section names from QSettings, puts them back in file order and picks one by
 * index; text() then reads only the table.
 */
#include "GridLocalizer.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

namespace {

// QSettings reports sections sorted; the language index counts them as the file lists
// them, so the order comes from the file's own section headers.
QStringList sectionsInFileOrder(const QString &path, const QStringList &known)
{
    QStringList ordered;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                const QString name = line.mid(1, line.size() - 2).trimmed();
                if (known.contains(name) && !ordered.contains(name))
                    ordered.append(name);
            }
        }
    }
    // Names the scan did not match as written still get a place, after the others.
    for (const QString &name : known) {
        if (!ordered.contains(name))
            ordered.append(name);
    }
    return ordered;
}

} // namespace

bool GridLocalizer::load(const QString &path, int languageIndex)
{
    if (!QFileInfo::exists(path))
        return false;
    QSettings ini(path, QSettings::IniFormat);
    QStringList groups = ini.childGroups();
    if (groups.isEmpty())
        return false;
    groups = sectionsInFileOrder(path, groups);

    // With two sections, index 1 takes the second; with one, it drops to 0.
    const int index = qBound(0, languageIndex, int(groups.size()) - 1);
    m_languages = groups;
    m_language = groups.at(index);
    // A later load replaces the texts; the early returns above leave the former language
    // untouched.
    m_texts.clear();
    ini.beginGroup(m_language);
    for (const QString &key : ini.childKeys())
        m_texts.insert(key, ini.value(key).toString());
    ini.endGroup();
    m_active = true;
    return true;
}

QString GridLocalizer::text(const QString &key, const QString &fallback) const
{
    return m_texts.value(key, fallback);
}
