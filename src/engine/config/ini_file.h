#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace morva {

// An INI-style file held in memory. Section and key names match without regard to (ASCII) letter
// case; values are raw bytes. Sections and keys keep their file order, and keys nobody asks for
// survive a load/save round trip. Reading accepts what older releases wrote: "key=value" lines where
// the value is everything after the first "=", keys trimmed, lines before the first section ignored,
// repeated sections merged (the first value of a repeated key wins). Writing uses CR LF.
class IniFile {
public:
    IniFile() = default;

    static IniFile parse(const QByteArray& bytes);
    QByteArray serialize() const;

    // A missing file leaves the object empty and returns false.
    bool load(const QString& path);
    // Writes a temporary file and renames it over the target, so a failed save never leaves a
    // half-written file behind. False on any failure; the old file is then untouched.
    bool save(const QString& path) const;

    bool hasSection(const QByteArray& section) const;
    bool hasKey(const QByteArray& section, const QByteArray& key) const;
    std::optional<QByteArray> value(const QByteArray& section, const QByteArray& key) const;
    QByteArray value(const QByteArray& section, const QByteArray& key, const QByteArray& fallback) const;

    // Creates the section (at the end) and the key (at the end of its section) when missing.
    // CR and LF in names or values would split the line and forge other keys, so they become spaces.
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    void eraseKey(const QByteArray& section, const QByteArray& key);
    void eraseSection(const QByteArray& section);

    QList<QByteArray> sections() const;
    QList<QByteArray> keys(const QByteArray& section) const;

    bool isEmpty() const { return m_sections.isEmpty(); }

private:
    struct Entry {
        QByteArray key;
        QByteArray value;
    };
    struct Section {
        QByteArray name;
        QList<Entry> entries;
    };

    const Section* findSection(const QByteArray& name) const;
    Section* findSection(const QByteArray& name);

    QList<Section> m_sections;
};

} // namespace morva
