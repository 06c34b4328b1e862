/*
 * Parses, edits and writes INI text held as an ordered list of sections, each with an ordered list
 * of key/value entries. parse builds that list from bytes and load feeds it a file. serialize
 * renders it back, and save hands the result to WriteFileAtomically. Every lookup goes through
 * findSection and sameName, so names match regardless of case. setValue and the erase methods
 * change the list in place, and the next serialize shows each change.
 */
#include "config/ini_file.h"

#include "config/atomic_write.h"

#include <QFile>

namespace morva {

namespace {

// Section and key names both compare through this, so "Admin" and "ADMIN" name one section.
bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "a\r\nb" becomes "a  b", so a value can never start a new line in the file.
QByteArray oneLine(QByteArray text)
{
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    return text;
}

} // namespace

IniFile IniFile::parse(const QByteArray& bytes)
{
    IniFile ini;
    Section* current = nullptr;
    // Splitting on LF and then chopping a trailing CR accepts both LF and CR LF files.
    const QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        // Only a ';' at the start of a trimmed line marks a comment; a ';' inside a value stays
        // part of it.
        if (trimmed.isEmpty() || trimmed.startsWith(';'))
            continue;
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            // "[ ADMIN ]" gives the name "ADMIN".
            const QByteArray name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            // A repeated header continues the earlier section instead of adding a second one.
            current = ini.findSection(name);
            if (!current) {
                ini.m_sections.append(Section{name, {}});
                // current is reset at every header, the only place m_sections grows inside parse.
                current = &ini.m_sections.last();
            }
            continue;
        }
        // Lines before the first header are dropped.
        if (!current)
            continue;
        // The value is cut from the untrimmed line, so "Name = x " gives key "Name" and value " x
        // ".
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        bool known = false;
        // The first value of a repeated key wins; later duplicates are dropped and vanish on the
        // next save.
        for (const Entry& e : std::as_const(current->entries))
            known = known || sameName(e.key, key);
        if (!known)
            current->entries.append(Entry{key, line.mid(eq + 1)});
    }
    return ini;
}

QByteArray IniFile::serialize() const
{
    QByteArray out;
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        // A blank line separates sections.
        if (i > 0)
            out += "\r\n";
        const Section& s = m_sections.at(i);
        // Nothing is added around '=', so a value with leading spaces is written back exactly.
        out += '[' + s.name + "]\r\n";
        for (const Entry& e : s.entries)
            out += e.key + '=' + e.value + "\r\n";
    }
    return out;
}

bool IniFile::load(const QString& path)
{
    // Cleared first so that a failed open leaves the object empty.
    m_sections.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *this = parse(f.readAll());
    return true;
}

bool IniFile::save(const QString& path) const
{
    return WriteFileAtomically(path, serialize());
}

const IniFile::Section* IniFile::findSection(const QByteArray& name) const
{
    for (const Section& s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

IniFile::Section* IniFile::findSection(const QByteArray& name)
{
    for (Section& s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

bool IniFile::hasSection(const QByteArray& section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::hasKey(const QByteArray& section, const QByteArray& key) const
{
    return value(section, key).has_value();
}

std::optional<QByteArray> IniFile::value(const QByteArray& section, const QByteArray& key) const
{
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    for (const Entry& e : s->entries)
        if (sameName(e.key, key))
            return e.value;
    return std::nullopt;
}

QByteArray IniFile::value(const QByteArray& section, const QByteArray& key, const QByteArray& fallback) const
{
    return value(section, key).value_or(fallback);
}

void IniFile::setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    // Names are trimmed and flattened, so setValue(" ADMIN ", ...) finds the existing "ADMIN"
    // section; values are flattened but not trimmed.
    const QByteArray sectionName = oneLine(section).trimmed();
    const QByteArray keyName = oneLine(key).trimmed();
    Section* s = findSection(sectionName);
    if (!s) {
        m_sections.append(Section{sectionName, {}});
        s = &m_sections.last();
    }
    for (Entry& e : s->entries) {
        if (sameName(e.key, keyName)) {
            // The key keeps its stored spelling and position; only the value changes.
            e.value = oneLine(value);
            return;
        }
    }
    s->entries.append(Entry{keyName, oneLine(value)});
}

void IniFile::eraseKey(const QByteArray& section, const QByteArray& key)
{
    Section* s = findSection(section);
    if (!s)
        return;
    // Every entry with that name goes, whatever its letter case.
    s->entries.removeIf([&](const Entry& e) { return sameName(e.key, key); });
}

void IniFile::eraseSection(const QByteArray& section)
{
    m_sections.removeIf([&](const Section& s) { return sameName(s.name, section); });
}

QList<QByteArray> IniFile::sections() const
{
    QList<QByteArray> names;
    for (const Section& s : m_sections)
        names.append(s.name);
    return names;
}

QList<QByteArray> IniFile::keys(const QByteArray& section) const
{
    QList<QByteArray> names;
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            names.append(e.key);
    return names;
}

} // namespace morva
