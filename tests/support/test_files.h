// Whole files as bytes, and bytes as tests build and print them: for the tests that check
// exactly what the program reads from and leaves on disk.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace k7test {

// The file's bytes; nothing when it cannot be opened for reading.
std::optional<QByteArray> ReadFile(const QString& path);
// The file's bytes; empty when it cannot be read.
QByteArray ReadBytes(const QString& path);
// Creates or replaces the file with `bytes`; true when all of them were written. On
// failure `error`, when given, says why.
bool WriteBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// `text` as UTF-16 with its byte order mark, built code unit by code unit so that an
// expectation does not share a converter with the code under test.
QByteArray Utf16(const QString& text, bool littleEndian);

// Bytes as one readable line for failure messages: line ends as \n and \r, other control
// characters and bytes from 0x7F as \xNN.
std::string Show(const QByteArray& bytes);

}  // namespace k7test
