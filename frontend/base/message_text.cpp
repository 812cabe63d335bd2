/*
 * Walks text one UTF-8 sequence at a time, copying the printable ones and escaping the rest byte
 * by byte. Utf8SequenceLength judges the encoding, PrintableSequence also turns away control
 * characters, and EscapedWith builds the output on which Escaped, QuotedName, NameAtStart and
 * PrintMessage rest.
 */
#include "base/message_text.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence of a printable character at
// text[at], 0 when there is none there (a control character, or no valid
// UTF-8).
size_t PrintableSequence(const std::string& text, size_t at) {
    const size_t length = Utf8SequenceLength(std::string_view(text).substr(at));
    const auto lead = static_cast<unsigned char>(text[at]);
    const bool c0Control = length == 1 && (lead < 0x20 || lead == 0x7f);
    // U+0080 to U+009F are encoded as c2 80 to c2 9f, so c2 a0 and up still count as printable.
    const bool c1Control =
        length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0;
    return c0Control || c1Control ? 0 : length;
}

std::string EscapeOf(unsigned char byte) {
    switch (byte) {
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case 0x1b:
            return "\\e";
        default:
            return HexEscape(byte);
    }
}

std::string EscapedWith(const std::string& text, const std::string& alsoEscaped) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        // Tested first, since a quote or backslash is printable and would be copied bare below.
        if (alsoEscaped.find(text[at]) != std::string::npos) {
            out += '\\';
            out += text[at++];
            continue;
        }
        const size_t length = PrintableSequence(text, at);
        if (length == 0) {
            // Moves on by one byte only, so a valid sequence right after a stray byte is still
            // found; the control character c2 9b comes out as \xc2\x9b.
            out += EscapeOf(static_cast<unsigned char>(text[at++]));
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xbf;
    // A lead of c0 or c1 could only start an overlong form, and 80 to bf only continue a sequence.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // The size is compared first, so that a cut sequence is never read past its end.
    if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    }
    return length;
}

std::string HexEscape(unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    return {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0f]};
}

std::string Escaped(const std::string& text) { return EscapedWith(text, ""); }

std::string QuotedName(const std::string& name) { return "\"" + EscapedWith(name, "\"\\") + "\""; }

std::string NameAtStart(const std::string& name) {
    // The empty test comes first because front and back need a character.
    const bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ' &&
                       name.find_first_of("\"\\") == std::string::npos &&
                       name.find(": ") == std::string::npos && Escaped(name) == name;
    return plain ? name : QuotedName(name);
}

void PrintMessage(const std::string& line) {
    // Escapes made earlier pass through unchanged, since Escaped leaves a backslash as it is.
    std::fprintf(stderr, "morvane: %s\n", Escaped(line).c_str());
}
