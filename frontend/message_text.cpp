/*
 * Makes text fit to print on one line of a terminal by replacing whatever is not printable UTF-8
 * with backslash escapes. EscapedWith does the scanning for the public functions, which differ in
 * whether they also escape quotes and backslashes and add surrounding quotes.
 */
#include "message_text.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence of a printable character at
// text[at], 0 when there is none there (a control character, a stray or
// cut continuation byte, an overlong form, a surrogate).
size_t PrintableSequence(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead >= 0x20 && lead < 0x7f) return 1;
    size_t length = 0;
    unsigned long code = 0;
    // Leads 0xc0 and 0xc1 could only begin overlong forms, and those above 0xf4 would pass
    // 0x10ffff, so they fall through to 0.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which reads length bytes unchecked.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: 0xc3 0xa9 gives 3, then 3 * 64 + 0x29 = 0xe9.
        code = (code << 6) | (byte(at + i) & 0x3fu);
    }
    // Indexed by sequence length. The bytes e0 80 80 decode to 0, below the 0x800 that three bytes
    // must reach, and are refused.
    const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool c1Control = code >= 0x80 && code <= 0x9f;
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    if (code < smallest[length] || code > 0x10ffff || c1Control || surrogate) return 0;
    return length;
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
        default: {
            char text[8];
            std::snprintf(text, sizeof(text), "\\x%02x", byte);
            return text;
        }
    }
}

std::string EscapedWith(const std::string& text, const std::string& alsoEscaped) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (alsoEscaped.find(text[at]) != std::string::npos) {
            out += '\\';
            out += text[at++];
            continue;
        }
        const size_t length = PrintableSequence(text, at);
        if (length == 0) {
            // Only one byte is consumed, so scanning resumes right after a bad lead: 0xc3 followed
            // by A comes out as \xc3A.
            out += EscapeOf(static_cast<unsigned char>(text[at++]));
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace

std::string Escaped(const std::string& text) { return EscapedWith(text, ""); }

std::string QuotedName(const std::string& name) { return "\"" + EscapedWith(name, "\"\\") + "\""; }

std::string NameAtStart(const std::string& name) {
    // A name is left bare only if a reader can tell where it ends in a message. One holding a
    // colon and a space, an outer space or anything escaped is quoted, as is an empty one.
    const bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ' &&
                       name.find_first_of("\"\\") == std::string::npos &&
                       name.find(": ") == std::string::npos && Escaped(name) == name;
    return plain ? name : QuotedName(name);
}

// Escaping the whole line keeps a newline inside it from starting a second line of output.
void PrintMessage(const std::string& line) {
    std::fprintf(stderr, "morvane: %s\n", Escaped(line).c_str());
}
