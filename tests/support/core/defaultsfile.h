#pragma once
// The test configuration's defaults.xml, kept as it was copied in and written back per test
// with the "product" a test wants (or none), whatever the shipped file names. Read it once,
// before any test rewrites it.

#include <QString>

class DefaultsFile
{
public:
    // Keeps the file's current text; false if it cannot be read.
    bool read();
    // Writes the kept text with its "product" element replaced by one naming product, or
    // removed when product is empty; false if the file cannot be written.
    bool write(const QString &product) const;

private:
    static QString path();

    QString m_text;
};
