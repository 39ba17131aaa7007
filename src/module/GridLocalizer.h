#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Texts of the grid and editor widgets in the plant's language, from a translation INI
// file: one section per language, one key per text. Inactive until a file is loaded.
class GridLocalizer
{
public:
    // Loads the file and selects the language at `languageIndex` (0-based, clamped to
    // the last language the file holds). Returns false, staying inactive, when the file
    // does not exist or holds no language.
    bool load(const QString &path, int languageIndex);

    bool isActive() const { return m_active; }
    const QStringList &languages() const { return m_languages; }
    const QString &language() const { return m_language; }
    QString text(const QString &key, const QString &fallback = {}) const;

private:
    bool m_active = false;
    QStringList m_languages;
    QString m_language;
    QHash<QString, QString> m_texts;
};
