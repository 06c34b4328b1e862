// The INI codec: any file parses; saving what was read and reading it again changes nothing; a
// value set from outside text reads back as written, with line breaks turned into spaces.
#include "config/ini_file.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> p = fuzz::parts(fuzz::bytes(data, size), 2);
    const IniFile first = IniFile::parse(p[0]);
    const QByteArray saved = first.serialize();
    const IniFile second = IniFile::parse(saved);
    if (second.serialize() != saved || second.sections() != first.sections())
        std::abort();
    for (const QByteArray& section : first.sections())
        for (const QByteArray& key : first.keys(section))
            if (second.value(section, key) != first.value(section, key))
                std::abort();

    if (p.size() > 1) {
        IniFile edited = first;
        edited.setValue("TAB7", "Name", p[1]);
        QByteArray expected = p[1];
        expected.replace('\r', ' ').replace('\n', ' ');
        const IniFile back = IniFile::parse(edited.serialize());
        if (back.value("TAB7", "Name") != expected)
            std::abort();
        // Outside text in a value never adds or removes a section or a key.
        if (back.sections() != edited.sections())
            std::abort();
        for (const QByteArray& section : edited.sections())
            if (back.keys(section) != edited.keys(section))
                std::abort();
    }
    return 0;
}
