// KLayout 2.5D scripts are Ruby. This reads the part of them that is plain
// data: z(input(L, D), ...) calls with literal heights, and zz(...) groups.
// Everything else (layer booleans, variables, loops) would need Ruby; such a
// statement is named in a note and its layer left out.

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "auto_process.h"
#include "failure.h"
#include "stack_check.h"
#include "stack_files.h"
#include "text_file.h"

namespace {

// kKey is a word with its colon, as in "height:". kEnd closes a statement and has the text "\n" or
// ";", or none at the end of the input.
enum class Kind { kWord, kKey, kNumber, kString, kSymbol, kEnd };

struct Token {
    Kind kind;
    std::string text;
    int line;
};

class Tokenizer {
public:
    Tokenizer(const std::string& path, const std::string& text) : path_(path), text_(text) {}

    std::vector<Token> Tokens() {
        std::vector<Token> tokens;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                // The token gets the number of the line it ends; the count moves on after that.
                tokens.push_back({Kind::kEnd, "\n", line_++});
                ++at_;
            } else if (c == '#') {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (c == '\\' && Peek(1) == '\n') {
                // A backslash before a line end joins the lines: no kEnd is made, but the line
                // still counts.
                at_ += 2;
                ++line_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++at_;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                tokens.push_back(Number());
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' ||
                       c == '$') {
                tokens.push_back(Word());
            } else if (c == '"' || c == '\'') {
                tokens.push_back(String());
            } else if (c == '.' && Peek(1) == '.') {
                // Taken as one token, so that a range such as 0.2..0.5 becomes number, "..",
                // number.
                const size_t length = Peek(2) == '.' ? 3 : 2;
                tokens.push_back({Kind::kSymbol, text_.substr(at_, length), line_});
                at_ += length;
            } else if (c == ';') {
                tokens.push_back({Kind::kEnd, ";", line_});
                ++at_;
            } else {
                tokens.push_back({Kind::kSymbol, std::string(1, c), line_});
                ++at_;
            }
        }
        // The empty text tells NextStatement that this is the end of the input and not of a line.
        tokens.push_back({Kind::kEnd, "", line_});
        return tokens;
    }

private:
    char Peek(size_t ahead) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

    Token Number() {
        const size_t start = at_;
        if (text_[at_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            at_ += 2;
            while (std::isxdigit(static_cast<unsigned char>(Peek(0)))) ++at_;
        } else {
            while (std::isdigit(static_cast<unsigned char>(Peek(0))) || Peek(0) == '_') ++at_;
            // A point belongs to the number only when a digit follows. So 250.nm gives "250", "."
            // and "nm", and 0..2 leaves its dots for the range.
            if (Peek(0) == '.' && std::isdigit(static_cast<unsigned char>(Peek(1)))) {
                ++at_;
                while (std::isdigit(static_cast<unsigned char>(Peek(0)))) ++at_;
            }
            // An "e" counts as an exponent only with a digit behind it or behind its sign;
            // otherwise it starts the next word.
            if ((Peek(0) == 'e' || Peek(0) == 'E') &&
                (std::isdigit(static_cast<unsigned char>(Peek(1))) ||
                 ((Peek(1) == '-' || Peek(1) == '+') &&
                  std::isdigit(static_cast<unsigned char>(Peek(2)))))) {
                at_ += 2;
                while (std::isdigit(static_cast<unsigned char>(Peek(0)))) ++at_;
            }
        }
        return {Kind::kNumber, text_.substr(start, at_ - start), line_};
    }

    Token Word() {
        const size_t start = at_;
        ++at_;
        while (std::isalnum(static_cast<unsigned char>(Peek(0))) || Peek(0) == '_') ++at_;
        // Ruby names may end in one "?" or "!".
        if (Peek(0) == '?' || Peek(0) == '!') ++at_;
        // "name: value" is a keyword argument ("a ? b : c" has a blank).
        if (Peek(0) == ':' && Peek(1) != ':') {
            // The colon stays in the text, so keys are compared as "height:". A double colon, as
            // in A::B, does not make a key.
            ++at_;
            return {Kind::kKey, text_.substr(start, at_ - start), line_};
        }
        return {Kind::kWord, text_.substr(start, at_ - start), line_};
    }

    Token String() {
        const char quote = text_[at_];
        // Kept apart from line_, which moves on inside a string of several lines: the token and
        // the failure name the line of the opening quote.
        const int line = line_;
        std::string value;
        ++at_;
        while (at_ < text_.size() && text_[at_] != quote) {
            if (text_[at_] == '\n') ++line_;
            // Drops the backslash and takes the next character as it is, so that an escaped quote
            // does not end the string.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
            value += text_[at_++];
        }
        if (at_ >= text_.size())
            throw Failure(path_, "a string is not closed", "line " + std::to_string(line));
        ++at_;
        return {Kind::kString, value, line};
    }

    // References: the path and the text must outlive the tokenizer. The tokens own their text and
    // do not depend on it.
    const std::string& path_;
    const std::string& text_;
    size_t at_ = 0;
    int line_ = 1;
};

// Spelled with the colon, as kKey tokens are. A key handled in Argument belongs here too, so that
// it can be suggested for a misspelled one.
const std::vector<std::string>& ZKeys() {
    static const std::vector<std::string> keys = {
        "zstart:", "zstop:", "height:", "color:", "fill:", "frame:", "name:", "like:"};
    return keys;
}

// How many blocks a statement opens (positive) or closes (negative):
// do, def, class, module, begin, case and "{" open one; "end" and "}"
// close one; if, unless, while, until and for open one at the start of a
// statement (elsewhere they are modifiers), with the "do" that may follow.
int BlockBalance(const std::vector<Token>& statement) {
    int balance = 0;
    // Set while a loop's own "do" may still come, so that "while x do" counts 1 and not 2. In "x =
    // 1 if y" the "if" is not first and counts nothing.
    bool loopDo = false;
    for (size_t i = 0; i < statement.size(); ++i) {
        const Token& token = statement[i];
        const std::string& text = token.text;
        if (token.kind == Kind::kSymbol) {
            balance += text == "{" ? 1 : text == "}" ? -1 : 0;
            continue;
        }
        if (token.kind != Kind::kWord) continue;
        if (i == 0 && (text == "if" || text == "unless" || text == "while" || text == "until" ||
                       text == "for")) {
            ++balance;
            loopDo = true;
        } else if (text == "do") {
            if (!loopDo) ++balance;
            loopDo = false;
        } else if (text == "def" || text == "class" || text == "module" || text == "begin" ||
                   text == "case") {
            ++balance;
        } else if (text == "end") {
            --balance;
        }
    }
    return balance;
}

// Needs a statement with at least one token; Read drops empty ones before it asks.
bool Closes(const std::vector<Token>& statement) {
    const Token& first = statement.front();
    return (first.text == "end" && first.kind == Kind::kWord) ||
           (first.text == "}" && first.kind == Kind::kSymbol);
}

// What z() and zz() say about a layer's look.
struct Look {
    // Empty when no colour was given, which black could not express.
    std::optional<std::array<float, 3>> colour;
    std::string name;
};

struct Arguments {
    // Empty means not given, which differs from 0: a missing zstart: puts the layer on the one
    // before, while zstart: 0 puts it at 0.
    std::optional<double> zstart, zstop, height;
    Look look;
};

// Builds layers from the tokens, one statement at a time. Read keeps a stack of group looks and
// sends each z() to Layer, which takes the pair with InputLayer and the rest with ParseArguments,
// Argument and Length. They share the position at_, the notes and layers in result_, and
// previousTop_, which a layer left out does not change. Order matters, since a layer without
// zstart: rests on the one read before it.
class Script {
public:
    Script(std::string path, std::vector<Token> tokens)
        : path_(std::move(path)), tokens_(std::move(tokens)) {}

    StackRead Read() {
        // Per open block: its group's look, or none for code that is skipped.
        std::vector<Look> groups;
        while (at_ < tokens_.size()) {
            const std::vector<Token> statement = NextStatement();
            // Blank lines and comment lines give statements without tokens, on which front() would
            // not be valid.
            if (statement.empty()) continue;
            const Token& first = statement.front();
            if (Closes(statement)) {
                // An end reached here closes a zz group, as SkipBlock takes the end of a block it
                // skips. One with no open group is ignored.
                if (!groups.empty()) groups.pop_back();
                continue;
            }
            const Look group = groups.empty() ? Look{} : groups.back();
            // A zz that opens no block has no layers to group and is noted as not evaluated.
            if (first.kind == Kind::kWord && first.text == "zz" && BlockBalance(statement) > 0) {
                Arguments arguments;
                // An inner group starts from the outer one's look, and its own arguments then
                // replace parts of it.
                arguments.look = group;
                if (ParseArguments(statement, 1, arguments, false)) {
                    groups.push_back(arguments.look);
                } else {
                    // ParseArguments has added the note. The whole block goes, as its layers would
                    // otherwise be read without their group's look and its end would close an
                    // outer group.
                    SkipBlock();
                }
            } else if (first.kind == Kind::kWord && first.text == "z") {
                Layer(statement, group);
            } else if (!(first.kind == Kind::kWord && first.text == "title")) {
                NotEvaluated(first.line);
                // A block opened and closed within the statement has balance 0, and nothing after
                // it must be skipped.
                if (BlockBalance(statement) > 0) SkipBlock();
            }
        }
        return std::move(result_);
    }

private:
    // The tokens up to the end of the statement: a line end or ";" outside
    // brackets and not after a comma or an open bracket; or "do", which
    // ends the statement that opens its block.
    std::vector<Token> NextStatement() {
        std::vector<Token> statement;
        int depth = 0;
        while (at_ < tokens_.size()) {
            const Token& token = tokens_[at_++];
            if (token.kind == Kind::kEnd) {
                const bool last = token.text.empty();
                if (depth > 0 && last) {
                    // A depth above 0 means that a bracket was stored, so front() exists.
                    throw Failure(path_, "a bracket is not closed",
                                  "line " + std::to_string(statement.front().line));
                }
                // This keeps a call spread over lines in one piece, both "z(input(1, 0)," and,
                // without brackets, "z input(1, 0)," with the height on the next line.
                const bool continues =
                    depth > 0 || (!statement.empty() && statement.back().kind == Kind::kSymbol &&
                                  (statement.back().text == "," || statement.back().text == "("));
                // The end of the input stops the statement even after a trailing comma.
                if (!continues || last) break;
                continue;
            }
            if (token.kind == Kind::kSymbol && (token.text == "(" || token.text == "[")) ++depth;
            if (token.kind == Kind::kSymbol && (token.text == ")" || token.text == "]")) --depth;
            statement.push_back(token);
            // Ending at "do" lets what follows on the same line be read as the first statement of
            // the block.
            if (depth == 0 && token.kind == Kind::kWord && token.text == "do") break;
        }
        return statement;
    }

    // Skips the rest of a block this reader does not evaluate, inner
    // blocks included.
    void SkipBlock() {
        // Starts at 1 for the statement already read that opened the block. A block never closed
        // ends with the tokens.
        int open = 1;
        while (open > 0 && at_ < tokens_.size()) open += BlockBalance(NextStatement());
    }

    void NotEvaluated(int line) {
        result_.notes.push_back(NoteAt(path_, line,
                                       "statement not evaluated (only literal z(input(L, D), ...) "
                                       "and zz(...) calls are read); its layer is left out"));
    }

    // For a call whose arguments were all read but do not give one clear height; NotEvaluated is
    // for what is not literal.
    void Problem(int line, const std::string& what) {
        result_.notes.push_back(NoteAt(path_, line, what + "; the layer is left out"));
    }

    // z(input(L, D), ...): one layer.
    void Layer(const std::vector<Token>& statement, const Look& group) {
        const int line = statement.front().line;
        size_t at = 1;
        // Ruby lets a call go without brackets, as in z input(1, 0), height: 0.2.
        const bool brackets = at < statement.size() && statement[at].text == "(";
        if (brackets) ++at;
        int layer = 0, datatype = 0;
        if (!InputLayer(statement, at, layer, datatype)) {
            NotEvaluated(line);
            return;
        }
        Arguments arguments;
        // Only the colour is passed on. The name is held back so that a name in the arguments is
        // known to be the layer's own.
        arguments.look.colour = group.colour;
        std::vector<Token> rest(statement.begin() + static_cast<long>(at), statement.end());
        if (brackets) {
            // The last token must be the call's own bracket. Code after the call, such as a
            // trailing "if x", makes the statement unreadable here.
            if (rest.empty() || rest.back().text != ")") {
                NotEvaluated(line);
                return;
            }
            rest.pop_back();
        }
        // The note has already been added where the parsing stopped.
        if (!ParseArguments(rest, 0, arguments, true)) return;
        StackLayer result;
        result.layer = layer;
        result.datatype = datatype;
        if (arguments.height && arguments.zstop) {
            Problem(line, "z() gives both height: and zstop:");
            return;
        }
        if (!arguments.height && !arguments.zstop) {
            Problem(line, "z() gives no height: or zstop:");
            return;
        }
        // If the layer before reached up to 0.5, height: 0.2 alone gives a layer from 0.5 to 0.7.
        result.bottom = arguments.zstart.value_or(previousTop_);
        const double top = arguments.zstop ? *arguments.zstop : result.bottom + *arguments.height;
        result.thickness = top - result.bottom;
        // A layer may be given downwards: from 1.0 with height: -0.3 it gets bottom 0.7 and
        // thickness 0.3.
        if (result.thickness < 0.0) {
            result.bottom = top;
            result.thickness = -result.thickness;
        }
        // The upper face in both directions: for the layer from 1.0 down to 0.7 it is 1.0, so the
        // next one rests on 1.0.
        previousTop_ = std::max(top, result.bottom + result.thickness);
        // Layers of a named group keep names of their own.
        const std::string pair = std::to_string(layer) + "/" + std::to_string(datatype);
        // With the group name "Metal" and the pair 7/0 the layer is called "Metal 7/0", and
        // without a group name "7/0".
        result.name = !arguments.look.name.empty() ? arguments.look.name
                      : !group.name.empty()        ? group.name + " " + pair
                                                   : pair;
        if (arguments.look.colour) {
            result.red = (*arguments.look.colour)[0];
            result.green = (*arguments.look.colour)[1];
            result.blue = (*arguments.look.colour)[2];
        } else {
            // The number of layers kept so far picks the colour.
            DistinctColour(static_cast<int>(result_.layers.size()), result.red, result.green,
                           result.blue);
        }
        result_.layers.push_back(result);
    }

    // input(L), input(L, D) or input("L/D"), and nothing after it but the
    // next argument.
    static bool InputLayer(const std::vector<Token>& s, size_t& at, int& layer, int& datatype) {
        // The shortest form, input(1), takes four tokens, so those from at to at + 3 must exist
        // before they are read.
        if (at + 3 >= s.size() || s[at].text != "input" || s[at + 1].text != "(") return false;
        size_t i = at + 2;
        if (s[i].kind == Kind::kString) {
            // Both numbers must be there: "7/0" is taken, "7" alone is not.
            if (std::sscanf(s[i].text.c_str(), "%d/%d", &layer, &datatype) != 2) return false;
            ++i;
        } else {
            if (s[i].kind != Kind::kNumber) return false;
            layer = std::atoi(s[i++].text.c_str());
            // input(L) means datatype 0, not every datatype.
            datatype = 0;
            if (s[i].text == ",") {
                if (s[i + 1].kind != Kind::kNumber) return false;
                datatype = std::atoi(s[i + 1].text.c_str());
                i += 2;
            }
        }
        if (i >= s.size() || s[i].text != ")") return false;
        ++i;
        // Refuses input(1, 0) - input(2, 0) and input(1, 0).sized(1), which would otherwise be
        // read as the plain layer 1/0.
        if (i < s.size() && s[i].text != "," && s[i].text != ")") return false;
        if (i < s.size() && s[i].text == ",") ++i;
        // Moved only on success, to the first token after input(...) and its comma.
        at = i;
        return true;
    }

    // Comma-separated arguments from `at`: bare heights and ranges (for
    // z() only) and keyword options. False, with a note, when one is not a
    // literal.
    bool ParseArguments(const std::vector<Token>& s, size_t at, Arguments& arguments,
                        bool positional) {
        const int line = s.empty() ? 0 : s.front().line;
        size_t end = s.size();
        // zz(...) do: the arguments stop before "do" or "{".
        if (end > at && (s[end - 1].text == "do" || s[end - 1].text == "{")) --end;
        // Only zz still has its brackets here; Layer has taken off those of z().
        if (!positional && end > at && s[at].text == "(") {
            if (s[end - 1].text != ")") {
                NotEvaluated(line);
                return false;
            }
            ++at;
            --end;
        }
        while (at < end) {
            // Cuts at every comma, which is enough for literals. A nested call such as f(1, 2) is
            // cut in two, and its first part, f(1, fails in Argument.
            size_t next = at;
            while (next < end && s[next].text != ",") ++next;
            if (!Argument(std::vector<Token>(s.begin() + static_cast<long>(at),
                                             s.begin() + static_cast<long>(next)),
                          arguments, positional)) {
                NotEvaluated(s[at].line);
                return false;
            }
            // Steps over the comma, so one trailing comma is accepted, while two in a row give an
            // empty argument, which is refused.
            at = next + 1;
        }
        return true;
    }

    // False means that the argument is not a literal, which drops the whole layer or group. An
    // unknown key gets a note but returns true, so the layer is kept.
    bool Argument(const std::vector<Token>& a, Arguments& arguments, bool positional) {
        if (a.empty()) return false;
        if (a[0].kind != Kind::kKey) {
            if (!positional) return false;
            size_t at = 0;
            const std::optional<double> first = Length(a, at);
            if (!first) return false;
            // A lone 0.2 is a height; 0.5..0.7 goes on below and sets zstart to 0.5 and zstop to
            // 0.7.
            if (at == a.size()) {
                arguments.height = first;
                return true;
            }
            if (a[at].text != "..") return false;
            ++at;
            const std::optional<double> second = Length(a, at);
            if (!second || at != a.size()) return false;
            arguments.zstart = first;
            arguments.zstop = second;
            return true;
        }
        const std::string& key = a[0].text;
        size_t at = 1;
        if (key == "zstart:" || key == "zstop:" || key == "height:") {
            const std::optional<double> value = Length(a, at);
            // Tokens left over mean an expression, such as height: 0.2 + x, whose first number
            // must not pass for the whole value.
            if (!value || at != a.size()) return false;
            (key == "zstart:"  ? arguments.zstart
             : key == "zstop:" ? arguments.zstop
                               : arguments.height) = value;
        } else if (key == "color:" || key == "fill:" || key == "frame:") {
            if (a.size() != 2 || a[1].kind != Kind::kNumber) return false;
            // Base 0 accepts both 0xff0000 and the same value in decimal.
            const unsigned long value = std::strtoul(a[1].text.c_str(), nullptr, 0);
            // color: replaces any colour, while fill: is used only if none is set yet, so color:
            // wins in either order. frame: has its form checked but sets nothing.
            if (key != "frame:" && (key == "color:" || !arguments.look.colour)) {
                arguments.look.colour = ColourOfRgb(value);
            }
        } else if (key == "name:" || key == "like:") {
            if (a.size() != 2 || a[1].kind != Kind::kString) return false;
            // like: is accepted as a known option and has no effect on the layer.
            if (key == "name:") arguments.look.name = a[1].text;
        } else {
            result_.notes.push_back(UnknownKey(path_, a[0].line, key, ZKeys()));
        }
        return true;
    }

    // A number in micrometres, with an optional sign and .um, .micron or
    // .nm unit.
    static std::optional<double> Length(const std::vector<Token>& a, size_t& at) {
        double sign = 1.0;
        if (at < a.size() && (a[at].text == "-" || a[at].text == "+")) {
            if (a[at].text == "-") sign = -1.0;
            ++at;
        }
        // Variables and calls end up here, since neither starts with a number. Callers compare at
        // with the size of the argument to see whether all of it was read.
        if (at >= a.size() || a[at].kind != Kind::kNumber) return std::nullopt;
        // Ruby allows 1_000, but strtod would stop at the underscore and give 1.
        std::string digits;
        for (char c : a[at].text) {
            if (c != '_') digits += c;
        }
        double value = sign * std::strtod(digits.c_str(), nullptr);
        ++at;
        if (at < a.size() && a[at].text == ".") {
            // 250.nm gives 0.25; um, micron or no unit leave the number as it is. Any other method
            // called on the number refuses the argument.
            if (at + 1 >= a.size()) return std::nullopt;
            const std::string& unit = a[at + 1].text;
            if (unit == "nm") {
                value /= 1000.0;
            } else if (unit != "um" && unit != "micron") {
                return std::nullopt;
            }
            at += 2;
        }
        // A number too large for a double becomes infinite and is refused like one that is not
        // literal.
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }

    std::string path_;
    std::vector<Token> tokens_;
    size_t at_ = 0;
    // The upper face of the last layer kept. It starts at 0, where a first layer without zstart:
    // rests.
    double previousTop_ = 0.0;
    StackRead result_;
};

}  // namespace

StackRead ReadKLayoutStack(const std::string& path) {
    // A named variable, since the tokenizer refers to the text while it runs.
    const std::string text = ReadText(path);
    return Script(path, Tokenizer(path, text).Tokens()).Read();
}
