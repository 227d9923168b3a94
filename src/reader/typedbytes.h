#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Bytes as an operator types them: as text, one byte a character, with the escapes of C for
// the bytes a keyboard does not type, or as hex bytes ("0D 0A"). What is typed is only ever
// bytes: nothing in it is run or looked up.
class TypedBytes
{
public:
    enum class Form { Text, Hex };

    struct Parsed
    {
        // Empty when refused.
        QByteArray bytes;
        // Why what was typed is not bytes of its form; none when it is.
        std::optional<QString> failure;
    };

    // Text: each character of Latin-1 is its byte; \r, \n, \t, \e, \0, \\ and \xHH (two hex
    // digits) stand for their byte. Any other character or escape is refused.
    // Hex: pairs of hex digits, in upper or lower case, with or without spaces between them.
    // What is not bytes of that form is refused, with the reason.
    static Parsed parse(const QString &typed, Form form);

private:
    static Parsed fromText(const QString &typed);
    static Parsed fromHex(const QString &typed);
};
