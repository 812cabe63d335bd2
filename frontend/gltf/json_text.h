#ifndef MORVANE_FRONTEND_GLTF_JSON_TEXT_H
#define MORVANE_FRONTEND_GLTF_JSON_TEXT_H

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "gltf/byte_sinks.h"

// The pieces the glTF writer lays its JSON text out with. Nodes can number
// millions, so their text is never built as JSON values: it is described
// once, through a Pen, over an output that either writes it straight into
// the file's buffer (TextOut) or only measures it (LengthOut). Values the
// document keeps as JSON (extras, materials) go through Dump, the one
// place the serialiser is called.
namespace gltf {

// The JSON text of a value, where names the member it is written to;
// throws NonFiniteNumber for a number that is not finite.
std::string Dump(const nlohmann::json& value, const char* where);

// The longest text std::to_chars gives a finite float in its shortest
// form: a sign, nine digits, a point and an exponent such as e-38.
constexpr uint64_t kLongestFloat = 15;

// Room enough for the text of any number below.
constexpr size_t kLongestNumber = 32;

// The longest text std::to_chars gives a finite double in its shortest
// form: a sign, seventeen digits, a point and an exponent such as e-308.
constexpr uint64_t kLongestShortestDouble = 24;

// The longest text the JSON serialiser gives a finite double made from a
// float: a sign, seventeen digits, a point and an exponent such as e-45.
constexpr uint64_t kLongestDouble = 23;

// Room for one piece of text: the most that any piece takes.
constexpr size_t kRoom = 256;

// The text of an integer, written at `at`; returns its end.
inline char* NumberText(char* at, long long value) {
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

// The shortest text that reads back as the same float. Zeros, which most
// translations hold (the height, and a copy on an axis), skip the search.
inline char* NumberText(char* at, float value) {
    if (value == 0.0f) {
        if (std::signbit(value)) *at++ = '-';
        *at++ = '0';
        return at;
    }
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

// The shortest text that reads back as the same double; a float's value
// (a camera's place, worked out in floats) as the float's shortest text,
// which a reader of floats takes as the same.
inline char* ShortestText(char* at, double value) {
    const auto single = static_cast<float>(value);
    if (static_cast<double>(single) == value) return NumberText(at, single);
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

// The serialiser's text of a float widened to a double, which the bounds
// of accessors have always been written as.
char* DoubleText(char* at, float value);

// The length of an integer's text.
inline size_t DecimalLength(long long value) {
    const auto magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    size_t length = value < 0 ? 2 : 1;
    // A long long has at most 19 digits, so the bound never passes 1e19.
    for (unsigned long long bound = 10; magnitude >= bound; bound *= 10) ++length;
    return length;
}

// Count of the base64 text of size bytes, padding included.
constexpr uint64_t Base64Length(uint64_t size) { return (size + 2) / 3 * 4; }

// Writes the text straight into a FileSink's buffer: the text is put into
// room asked for ahead (Room, then Done with where it ended), by a Pen.
class TextOut {
public:
    explicit TextOut(FileSink& sink) : sink_(sink) {}

    char* Room(size_t size) { return sink_.Room(size); }
    void Done(const char* end) { sink_.Done(end); }
    // Text of any length.
    void Text(const char* text, size_t size) { sink_.Write(text, size); }
    // The base64 text of the bytes that write gives a ByteSink.
    template <typename Write>
    void Base64(uint64_t, Write&& write) {
        Base64Sink base64(sink_);
        write(base64);
        base64.Finish();
    }
    static char* Integer(char* at, long long value) { return NumberText(at, value); }
    // The shortest text that reads back as the same float.
    static char* Float(char* at, float value) { return NumberText(at, value); }
    static char* Double(char* at, float value) { return DoubleText(at, value); }
    // The shortest text that reads back as the same double.
    static char* Shortest(char* at, double value) { return ShortestText(at, value); }

private:
    FileSink& sink_;
};

// Measures the text: exactly, or with every float at its longest, which
// spares formatting it and is never less. Pieces are written into a
// scratch room and counted.
class LengthOut {
public:
    explicit LengthOut(bool exactFloats) : exact_(exactFloats) {}
    char* Room(size_t) { return scratch_; }
    void Done(const char* end) { length_ += static_cast<uint64_t>(end - scratch_); }
    void Text(const char*, size_t size) { length_ += size; }
    // The bytes are counted, not made.
    template <typename Write>
    void Base64(uint64_t size, Write&&) {
        length_ += Base64Length(size);
    }
    // An integer's digits are counted, not written.
    static char* Integer(char* at, long long value) { return at + DecimalLength(value); }
    char* Float(char* at, float value) const {
        return exact_ ? NumberText(at, value) : at + kLongestFloat;
    }
    char* Double(char* at, float value) const {
        return exact_ ? DoubleText(at, value) : at + kLongestDouble;
    }
    char* Shortest(char* at, double value) const {
        return exact_ ? ShortestText(at, value) : at + kLongestShortestDouble;
    }
    uint64_t Length() const { return length_; }

private:
    bool exact_;
    uint64_t length_ = 0;
    char scratch_[kRoom];
};

// Writes node text into an output's room through a pointer of its own:
// kept in a local, the compiler holds it in a register, where a count in
// the output would be read back after every byte (a byte stored through a
// char pointer may alias anything).
template <typename Out>
class Pen {
public:
    explicit Pen(Out& out) : out_(out) { Renew(); }
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;

    // Makes room for size bytes, at most kRoom.
    void Ensure(size_t size) {
        if (static_cast<size_t>(end_ - at_) < size) {
            out_.Done(at_);
            Renew();
        }
    }
    void Char(char c) { *at_++ = c; }
    void Copy(const char* text, size_t size) {
        std::memcpy(at_, text, size);
        at_ += size;
    }
    void Integer(long long value) { at_ = out_.Integer(at_, value); }
    void Float(float value) { at_ = out_.Float(at_, value); }
    void Double(float value) { at_ = out_.Double(at_, value); }
    void Shortest(double value) { at_ = out_.Shortest(at_, value); }
    // Text of any length, beside the room.
    void Text(const char* text, size_t size) {
        out_.Done(at_);
        out_.Text(text, size);
        Renew();
    }
    // The base64 text of size bytes that write gives a ByteSink, beside
    // the room.
    template <typename Write>
    void Base64(uint64_t size, Write&& write) {
        out_.Done(at_);
        out_.Base64(size, write);
        Renew();
    }
    // Hands what was written back to the output.
    void Finish() { out_.Done(at_); }

private:
    void Renew() {
        at_ = out_.Room(kRoom);
        end_ = at_ + kRoom;
    }

    Out& out_;
    char* at_ = nullptr;
    char* end_ = nullptr;
};

// The bytes a JSON string holds as they are: printable ASCII but the quote
// and the backslash. Looked up, a name of many structures' nodes costs a
// load a byte.
struct PlainBytes {
    unsigned char plain[256];
    constexpr PlainBytes() : plain() {
        for (int byte = 0x20; byte < 0x7f; ++byte) plain[byte] = byte != '"' && byte != '\\';
    }
};
constexpr PlainBytes kPlainBytes;

// The room a key takes at most, with its quotes, colon and comma.
constexpr size_t kLongestKey = 32;

// "key": after a comma unless it is the object's first.
template <typename Out, size_t N>
void Key(Pen<Out>& pen, bool& firstKey, const char (&key)[N]) {
    static_assert(N + 3 <= kLongestKey, "a key longer than the room counts on");
    pen.Ensure(kLongestKey);
    if (!firstKey) pen.Char(',');
    firstKey = false;
    pen.Char('"');
    pen.Copy(key, N - 1);
    pen.Copy("\":", 2);
}

// "key":{, the members after it those of a new object.
template <typename Out, size_t N>
void OpenObject(Pen<Out>& pen, bool& firstKey, const char (&key)[N]) {
    Key(pen, firstKey, key);
    pen.Ensure(1);
    pen.Char('{');
}

// Text made elsewhere, of any length.
template <typename Out>
void Text(Pen<Out>& pen, const std::string& text) {
    pen.Text(text.data(), text.size());
}

// "key":integer.
template <typename Out, size_t N>
void Number(Pen<Out>& pen, bool& firstKey, const char (&key)[N], long long value) {
    Key(pen, firstKey, key);
    pen.Ensure(kLongestNumber);
    pen.Integer(value);
}

// A text of our own making, known to need no escaping.
template <typename Out, size_t N>
void PlainString(Pen<Out>& pen, bool& firstKey, const char (&key)[N], const char* value) {
    Key(pen, firstKey, key);
    const size_t size = std::strlen(value);
    pen.Ensure(size + 2);
    pen.Char('"');
    pen.Copy(value, size);
    pen.Char('"');
}

// Strings of the document's own: names of structures and texts are mostly
// plain, and JSON's own escaping takes the others. Nodes of one structure
// share its name, so the last one's text is kept.
class StringText {
public:
    // A name, NUL-terminated: its length is found only when it is not the
    // name written last, as most nodes' names are.
    template <typename Out>
    void Write(Pen<Out>& pen, const char* value) {
        if (value != name_) Describe(value, std::strlen(value));
        Put(pen);
    }
    template <typename Out>
    void Write(Pen<Out>& pen, const std::string& value) {
        if (value.data() != name_ || value.size() != size_) Describe(value.data(), value.size());
        Put(pen);
    }

private:
    // Names up to this long are copied into the room; longer ones beside it.
    static constexpr size_t kRoomForName = 128;

    template <typename Out>
    void Put(Pen<Out>& pen) const {
        if (!plain_) {
            pen.Text(escaped_.data(), escaped_.size());
        } else if (size_ <= kRoomForName) {
            pen.Ensure(size_ + 2);
            pen.Char('"');
            pen.Copy(name_, size_);
            pen.Char('"');
        } else {
            pen.Ensure(1);
            pen.Char('"');
            pen.Text(name_, size_);
            pen.Ensure(1);
            pen.Char('"');
        }
    }
    void Describe(const char* value, size_t size);

    const char* name_ = nullptr;
    size_t size_ = 0;
    bool plain_ = false;
    std::string escaped_;  // for a name that is not plain
};

// A member whose value the document keeps as JSON.
template <typename Out, size_t N>
void JsonMember(Pen<Out>& pen, bool& firstKey, const char (&key)[N], const nlohmann::json& value) {
    Key(pen, firstKey, key);
    Text(pen, Dump(value, key));
}

}  // namespace gltf

#endif
