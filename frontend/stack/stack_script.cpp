// KLayout 2.5D scripts are Ruby, mostly kept in KLayout's XML macro
// container. This evaluates the part of Ruby that stack scripts use:
// numeric and layer variables, arithmetic, input(), the layer booleans,
// array literals with .each, z() and zz() groups. Any other statement is
// named in a note and left out; the rest of the script still counts.

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>

#include "base/failure.h"
#include "base/text_file.h"
#include "stack/auto_process.h"
#include "stack/stack_check.h"
#include "stack/stack_files.h"

namespace {

// Bounds that keep a hostile script from exhausting the stack or the time.
constexpr int kDeepestNesting = 64;             // blocks, and brackets in one statement
// Compared with a LayerExpression's depth, where a plain input counts 1 and a boolean adds 1 to
// its deeper side. Short statements can reach it, for instance a = a + b repeated in a loop. The
// statement that would pass it is left out, and its variable keeps its former value.
constexpr int kDeepestExpression = 256;         // layer booleans built on one another
// Counted in RunBlock for each pass of a loop: 1000 items over a body of 10 statements use 10000
// of it. Passing it refuses the file, not just the loop.
constexpr long kMostStatementsRun = 1000000;    // loops included

// kKey is a word with its colon attached, such as height:. kEnd is a line end, a semicolon or the
// end of the text; NextStatement decides whether the statement really stops there. Operators are
// single characters apart from the dots of a range, so && arrives as two & tokens.
enum class Kind { kWord, kKey, kNumber, kString, kSymbol, kEnd };

struct Token {
    Kind kind;
    std::string text;
    // The line in the file, not in the script: for a macro the count starts where its text begins,
    // so notes and failures point to the right place.
    int line;
};

// Cuts the script into tokens in one forward pass. It only refers to the path and the text, so
// both must outlive it, while the tokens own copies of what they hold. Tokens() uses up the
// position and the line count, so an object serves one call.
class Tokenizer {
public:
    Tokenizer(const std::string& path, const std::string& text, int firstLine)
        : path_(path), text_(text), line_(firstLine) {}

    std::vector<Token> Tokens() {
        std::vector<Token> tokens;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                // The token carries the line that it ends, and only then does the count move on.
                // It is made inside brackets too, where NextStatement drops it.
                tokens.push_back({Kind::kEnd, "\n", line_++});
                ++at_;
            } else if (c == '#') {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (c == '\\' && Peek(1) == '\n') {
                // A backslash at the end of a line joins it to the next: no kEnd is made, but the
                // line still counts, so later line numbers stay right.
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
                // Tested before the single characters, so that a lone dot stays the sign of a
                // method call. Three dots make a symbol that Range() does not look for, so 0...5
                // ends in a note and is not mistaken for 0..5.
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
        // Ends a last statement that has no line break behind it, and lets NextStatement tell the
        // end of the script from the end of a line.
        tokens.push_back({Kind::kEnd, "", line_});
        return tokens;
    }

private:
    // Gives NUL past the end. That is neither a digit, a letter nor a sign, so the scanning loops
    // below stop there without a bounds check of their own.
    char Peek(size_t ahead) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

    // Only finds where the number stops and keeps its spelling, underscores included; NumberOf()
    // makes the value of it when an expression reads the token.
    Token Number() {
        const size_t start = at_;
        if (text_[at_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            at_ += 2;
            while (std::isxdigit(static_cast<unsigned char>(Peek(0))) || Peek(0) == '_') ++at_;
        } else {
            while (std::isdigit(static_cast<unsigned char>(Peek(0))) || Peek(0) == '_') ++at_;
            // A point belongs to the number only with a digit behind it: 0.35 is taken whole,
            // while 5.nm leaves the point for the method call and 1..3 leaves both for the range.
            if (Peek(0) == '.' && std::isdigit(static_cast<unsigned char>(Peek(1)))) {
                ++at_;
                while (std::isdigit(static_cast<unsigned char>(Peek(0))) || Peek(0) == '_') ++at_;
            }
            // An e likewise needs a digit, or a sign and a digit, behind it: 2e-3 is one number,
            // but 2em is the number 2 and the word em.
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

    // The first character is taken unchecked, as Tokens() has already accepted it; @ and $ can
    // therefore start a name but not stand inside one.
    Token Word() {
        const size_t start = at_;
        ++at_;
        while (std::isalnum(static_cast<unsigned char>(Peek(0))) || Peek(0) == '_') ++at_;
        if (Peek(0) == '?' || Peek(0) == '!') ++at_;
        // "name: value" is a keyword argument ("a ? b : c" has a blank).
        if (Peek(0) == ':' && Peek(1) != ':') {
            // The colon stays in the text, so that a key compares directly with the entries of
            // ZKeys(). The test above for a second colon keeps a scope such as A::B from making a
            // key of A.
            ++at_;
            return {Kind::kKey, text_.substr(start, at_ - start), line_};
        }
        return {Kind::kWord, text_.substr(start, at_ - start), line_};
    }

    // A string may run over several lines: the token keeps the line of its opening quote, while
    // line_ counts on for what follows. One that is never closed is a Failure, since it has
    // swallowed the rest of the script.
    Token String() {
        const char quote = text_[at_];
        const int line = line_;
        std::string value;
        ++at_;
        while (at_ < text_.size() && text_[at_] != quote) {
            if (text_[at_] == '\n') ++line_;
            // The backslash is dropped and the character behind it taken as it stands, so an
            // escaped quote does not end the string.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
            value += text_[at_++];
        }
        if (at_ >= text_.size())
            throw Failure(path_, "a string is not closed", "line " + std::to_string(line));
        ++at_;
        // Single quotes take #{...} as it stands.
        if (quote == '\'') value = Escaped(value);
        return {Kind::kString, value, line};
    }

    // A string whose "#{" is no interpolation: kept apart by a NUL, which
    // no interpolation looks for.
    static std::string Escaped(const std::string& value) {
        // The NUL goes between # and the brace, so Interpolated() sees a # with no brace behind
        // it, copies it and then drops the NUL: 'a#{b}' comes out again as a#{b}.
        std::string kept;
        for (size_t i = 0; i < value.size(); ++i) {
            kept += value[i];
            if (value[i] == '#' && i + 1 < value.size() && value[i + 1] == '{') kept += '\0';
        }
        return kept;
    }

    const std::string& path_;
    const std::string& text_;
    size_t at_ = 0;
    int line_;
};

// Shared by z() and zz(), both to recognise a key and to give UnknownKey the list for its note. A
// key added here counts as a number in Argument() unless it is named there as text, and has no
// effect until a branch there uses it.
const std::vector<std::string>& ZKeys() {
    static const std::vector<std::string> keys = {
        "zstart:", "zstop:", "height:", "color:", "fill:", "frame:", "name:", "like:"};
    return keys;
}

bool Is(const Token& token, Kind kind, const char* text) {
    return token.kind == kind && token.text == text;
}

bool IsSymbol(const Token& token, const char* text) { return Is(token, Kind::kSymbol, text); }

// How many blocks a statement opens (positive) or closes (negative):
// do, def, class, module, begin, case and "{" open one; "end" and "}"
// close one; if, unless, while, until and for open one at the start of a
// statement (elsewhere they are modifiers), with the "do" that may follow.
int BlockBalance(const std::vector<Token>& statement) {
    // Examples: "z(m, height: 1) if x" gives 0, as the if is not first; "while x do" gives 1, as
    // the do belongs to the while; "list.each do" gives 1; a line that opens and closes a brace
    // gives 0.
    int balance = 0;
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

// Needs a statement with at least one token; RunBlock passes over empty ones before asking.
bool Closes(const std::vector<Token>& statement) {
    const Token& first = statement.front();
    return Is(first, Kind::kWord, "end") || IsSymbol(first, "}");
}

// Why a statement is left out; caught where the statement began.
struct NotRead {
    // Where reading stopped, which may lie below the first line of a statement that spans several.
    int line;
    std::string why;
};

// A value of the script: a number (with Ruby's integers kept apart, as
// they divide apart), a string, a layer, a range or an array.
struct Value {
    enum class Type { kNumber, kString, kLayer, kRange, kArray };
    Type type = Type::kNumber;
    double number = 0.0;
    // Has a meaning for numbers only. Literals without a point or exponent set it, and arithmetic
    // keeps it while both sides have it. It decides how / rounds and whether RubyText() writes a
    // point.
    bool integer = false;
    double stop = 0.0;  // a range's end; number is its start
    std::string text;
    // Must be set whenever type is kLayer, as Apply() and Layer() follow it without a test. The
    // trees are constant and shared, so copying a Value copies no tree.
    std::shared_ptr<const LayerExpression> layer;
    std::vector<Value> items;
};

Value NumberValue(double number, bool integer) {
    Value value;
    value.number = number;
    value.integer = integer;
    return value;
}

const char* TypeName(Value::Type type) {
    switch (type) {
        case Value::Type::kNumber: return "a number";
        case Value::Type::kString: return "a string";
        case Value::Type::kLayer: return "a layer";
        case Value::Type::kRange: return "a range";
        case Value::Type::kArray: return "an array";
    }
    return "a value";
}

// A number as Ruby prints it: integers without a point.
std::string RubyText(const Value& value) {
    char text[64];
    if (value.integer) {
        std::snprintf(text, sizeof(text), "%.0f", value.number);
        return text;
    }
    std::snprintf(text, sizeof(text), "%.15g", value.number);
    std::string result = text;
    // 2.0 is printed as 2 and gets its .0 back, while 1e+20 already shows by its e that it is no
    // integer. The n catches the spellings of infinity and not-a-number.
    if (result.find_first_of(".en") == std::string::npos) result += ".0";
    return result;
}

// A layer number outside GDSII's: the whole file is refused.
struct RangeFault {
    // RunBlock catches NotRead alone, so this type passes through it and the blocks around it up
    // to Read(), which makes a Failure of it.
    int line;
    std::string what;
};

Value Arithmetic(char op, const Value& a, const Value& b, int line) {
    // One side that is no integer makes the result none: 7 / 2 gives 3, -7 / 2 gives -4, but 7.0 /
    // 2 gives 3.5.
    const bool integer = a.integer && b.integer;
    double result = 0.0;
    switch (op) {
        case '+': result = a.number + b.number; break;
        case '-': result = a.number - b.number; break;
        case '*': result = a.number * b.number; break;
        case '/':
            if (b.number == 0.0) throw NotRead{line, "a division by zero"};
            // Ruby's integers divide to the integer below.
            result = integer ? std::floor(a.number / b.number) : a.number / b.number;
            break;
        default:
            throw NotRead{line, std::string("\"") + op + "\" between numbers is not read"};
    }
    // An overflow ends the statement here, before an infinite result can reach a variable or a
    // height.
    if (!std::isfinite(result)) throw NotRead{line, "a number out of range"};
    return NumberValue(result, integer);
}

// A binary operator between two values.
Value Apply(char op, const Value& left, const Value& right, int line) {
    // The types choose the meaning: numbers go to Arithmetic(), two strings join with +, two
    // layers become a boolean, and other pairs are refused with both types named. Assign() comes
    // here too for += and the like, so those follow the same rules.
    if (left.type == Value::Type::kNumber && right.type == Value::Type::kNumber) {
        return Arithmetic(op, left, right, line);
    }
    if (left.type == Value::Type::kString && right.type == Value::Type::kString && op == '+') {
        Value joined = left;
        joined.text += right.text;
        return joined;
    }
    if (left.type != Value::Type::kLayer || right.type != Value::Type::kLayer ||
        op == '*' || op == '/') {
        throw NotRead{line, std::string("\"") + op + "\" between " + TypeName(left.type) +
                                " and " + TypeName(right.type) + " is not read"};
    }
    // The new node points to the trees of both sides and changes neither, so a layer can take part
    // in several expressions and stay usable by itself.
    auto node = std::make_shared<LayerExpression>();
    node->op = op == '&'   ? LayerExpression::Op::kAnd
               : op == '-' ? LayerExpression::Op::kNot
               : op == '^' ? LayerExpression::Op::kXor
                           : LayerExpression::Op::kOr;  // | and +
    node->left = left.layer;
    node->right = right.layer;
    // a & b has depth 2 and (a & b) - c has depth 3. The check comes before the node is handed on,
    // so whatever walks the tree by recursion has a bound on how deep it goes.
    node->depth = 1 + std::max(left.layer->depth, right.layer->depth);
    if (node->depth > kDeepestExpression) {
        throw NotRead{line, "booleans built on one another more than " +
                                std::to_string(kDeepestExpression) + " deep"};
    }
    Value value;
    value.type = Value::Type::kLayer;
    value.layer = std::move(node);
    return value;
}

using Variables = std::map<std::string, Value>;

// Evaluates one expression of a statement's tokens as it parses it, by
// Ruby's precedence: ranges below | and ^, below &, below + and -, below
// * and /, below the unary signs, below method calls.
class Expression {
public:
    Expression(const std::vector<Token>& tokens, size_t begin, size_t end,
               const Variables& variables)
        : tokens_(tokens), begin_(begin), at_(begin), end_(end), variables_(variables) {}

    // The parse has to use up its tokens. Without this test, 2 3 would count as 2 and the rest
    // would be lost without a note.
    Value Whole() {
        Value value = Range();
        if (at_ != end_) throw NotRead{tokens_[at_].line, "\"" + tokens_[at_].text + "\" is not understood here"};
        return value;
    }

private:
    // The line of the next token, else of the last; of the statement's first
    // for an empty expression.
    int Line() const {
        if (at_ < end_) return tokens_[at_].line;
        if (end_ > begin_) return tokens_[end_ - 1].line;
        return tokens_.empty() ? 0 : tokens_[std::min(begin_, tokens_.size() - 1)].line;
    }

    // False at the end of the expression's tokens, so callers may ask for a symbol without
    // checking at_ first.
    bool Next(const char* symbol) const { return at_ < end_ && IsSymbol(tokens_[at_], symbol); }

    // Reads at most one pair of dots: in 1..2..3 the second pair is left over and Whole() refuses
    // it. A range in brackets is a value, but the operators and signs do not accept it.
    Value Range() {
        Value start = Level(0);
        if (!Next("..")) return start;
        ++at_;
        const Value stop = Level(0);
        if (start.type != Value::Type::kNumber || stop.type != Value::Type::kNumber) {
            throw NotRead{Line(), "a range of " + std::string(TypeName(start.type)) + " and " +
                                      TypeName(stop.type) + " is not read"};
        }
        start.type = Value::Type::kRange;
        // The start stays in number, and units are already applied on both sides: 0.5..800.nm
        // gives number 0.5 and stop 0.8.
        start.stop = stop.number;
        return start;
    }

    // Binary operators, left to right within a level.
    Value Level(int level) {
        // The loosest operators come first. Each level asks the next one for its operands, down to
        // Unary(), so in a | b & c level 0 takes a and then receives b & c as one value.
        static const std::array<std::vector<const char*>, 4> kLevels = {
            {{"|", "^"}, {"&"}, {"+", "-"}, {"*", "/"}}};
        if (level == static_cast<int>(kLevels.size())) return Unary();
        Value left = Level(level + 1);
        for (;;) {
            const char* found = nullptr;
            for (const char* symbol : kLevels[static_cast<size_t>(level)]) {
                // An operator with = right behind it is not taken as binary; it stays unread, and
                // Whole() then refuses the expression.
                if (Next(symbol) && !(at_ + 1 < end_ && IsSymbol(tokens_[at_ + 1], "="))) {
                    found = symbol;
                }
            }
            if (found == nullptr) return left;
            const int line = Line();
            ++at_;
            // The right side is read one level tighter, which groups equal operators from the
            // left: 8 - 3 - 2 is (8 - 3) - 2, so 3 and not 7.
            left = Apply(found[0], left, Level(level + 1), line);
        }
    }

    // Calls itself for a further sign, so - -3 is 3. The integer mark survives the sign, and a
    // unit binds tighter than it: -2.um is the negative of 2.um.
    Value Unary() {
        if (Next("-") || Next("+")) {
            const bool negative = Next("-");
            const int line = Line();
            ++at_;
            Value value = Unary();
            if (value.type != Value::Type::kNumber) {
                throw NotRead{line, "a sign before " + std::string(TypeName(value.type)) +
                                        " is not read"};
            }
            if (negative) value.number = -value.number;
            return value;
        }
        return Postfix();
    }

    Value Postfix() {
        Value value = Primary();
        while (Next(".") && at_ + 1 < end_ && tokens_[at_ + 1].kind == Kind::kWord) {
            const Token& method = tokens_[at_ + 1];
            // The units are the only methods read. They bring a number to micrometres, the unit of
            // the stack's heights: 350.nm is 0.35 and 2.mm is 2000. A scale of 0 stands for a
            // method not listed here.
            const double scale = method.text == "nm"                             ? 0.001
                                 : method.text == "um" || method.text == "micron" ? 1.0
                                 : method.text == "mm"                            ? 1000.0
                                                                                  : 0.0;
            if (scale == 0.0 || value.type != Value::Type::kNumber) {
                throw NotRead{method.line, "\"." + method.text + "\" on " +
                                               TypeName(value.type) + " is not read"};
            }
            // The result no longer counts as an integer, even for um with its factor of 1: 5.um /
            // 2 is 2.5, while 5 / 2 is 2.
            value = NumberValue(value.number * scale, false);
            at_ += 2;
        }
        return value;
    }

    Value Primary() {
        if (at_ >= end_) throw NotRead{Line(), "a value is missing"};
        // Brackets, array items and the arguments of input() lead back here, so depth_ holds how
        // deep they are nested. A throw skips the decrement below, but the Expression is given up
        // with it.
        if (++depth_ > kDeepestNesting) {
            throw NotRead{Line(), "brackets nested more than " + std::to_string(kDeepestNesting) +
                                      " deep"};
        }
        Value value = PrimaryValue();
        --depth_;
        return value;
    }

    Value PrimaryValue() {
        const Token& token = tokens_[at_];
        if (token.kind == Kind::kNumber) {
            ++at_;
            return NumberOf(token);
        }
        if (token.kind == Kind::kString) {
            ++at_;
            Value value;
            value.type = Value::Type::kString;
            value.text = Interpolated(token);
            return value;
        }
        if (IsSymbol(token, "(")) {
            ++at_;
            Value value = Range();
            Expect(")");
            return value;
        }
        if (IsSymbol(token, "[")) {
            ++at_;
            Value array;
            array.type = Value::Type::kArray;
            // Takes an empty array and a comma before the closing bracket. Items may be arrays
            // themselves, as in [[met1, 0.36], [met2, 0.4]], which is the form that Each() spreads
            // over several names.
            while (!Next("]")) {
                array.items.push_back(Range());
                if (!Next(",")) break;
                ++at_;
            }
            Expect("]");
            return array;
        }
        // Tested before the variables, so one called input does not hide the call. Without a
        // bracket behind it the word is looked up like any other name.
        if (token.kind == Kind::kWord && token.text == "input" && at_ + 1 < end_ &&
            IsSymbol(tokens_[at_ + 1], "(")) {
            return Input();
        }
        if (token.kind == Kind::kWord) {
            const auto found = variables_.find(token.text);
            // A variable without a value and a Ruby method that this reader does not have look the
            // same here, so both end in this note.
            if (found == variables_.end()) {
                throw NotRead{token.line, "\"" + token.text + "\" is not read by this tool"};
            }
            ++at_;
            return found->second;
        }
        throw NotRead{token.line, "\"" + token.text + "\" is not understood here"};
    }

    void Expect(const char* symbol) {
        if (!Next(symbol)) throw NotRead{Line(), std::string("\"") + symbol + "\" is missing"};
        ++at_;
    }

    // Underscores only group digits: 1_000 is 1000. Hexadecimal is tested first, because e is a
    // digit there: 0xe0 is the integer 224, while 2e3 is 2000 and no integer.
    static Value NumberOf(const Token& token) {
        std::string digits;
        for (char c : token.text) {
            if (c != '_') digits += c;
        }
        const bool hex = digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X');
        const bool integer = hex || digits.find_first_of(".eE") == std::string::npos;
        const double number = hex ? static_cast<double>(std::strtoull(digits.c_str(), nullptr, 16))
                                  : std::strtod(digits.c_str(), nullptr);
        if (!std::isfinite(number)) {
            throw NotRead{token.line, "the number " + token.text + " is out of range"};
        }
        return NumberValue(number, integer);
    }

    // "#{name}" takes the variable's value, as Ruby writes it.
    std::string Interpolated(const Token& token) const {
        const std::string& text = token.text;
        std::string result;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\0') continue;
            if (text[i] != '#' || i + 1 >= text.size() || text[i + 1] != '{') {
                result += text[i];
                continue;
            }
            // What stands between the braces is looked up as a name and not evaluated: "#{n + 1}"
            // finds no variable called "n + 1", and the statement is left out.
            const size_t close = text.find('}', i);
            const std::string name =
                close == std::string::npos ? "" : text.substr(i + 2, close - i - 2);
            const auto found = variables_.find(name);
            if (found == variables_.end() || (found->second.type != Value::Type::kNumber &&
                                              found->second.type != Value::Type::kString)) {
                throw NotRead{token.line, "only a number or string variable is read in #{...}"};
            }
            // The value goes straight into the result and is not scanned again, so a #{ inside a
            // variable's text stays as it is.
            result += found->second.type == Value::Type::kString ? found->second.text
                                                                 : RubyText(found->second);
            i = close;
        }
        return result;
    }

    // input(L), every datatype; input(L, D); input("L/D").
    Value Input() {
        const int line = tokens_[at_].line;
        // Steps over the word and its opening bracket, both of which PrimaryValue() has checked.
        at_ += 2;
        std::vector<Value> arguments;
        while (!Next(")")) {
            arguments.push_back(Level(0));
            if (!Next(",")) break;
            ++at_;
        }
        Expect(")");
        auto leaf = std::make_shared<LayerExpression>();
        if (arguments.size() == 1 && arguments[0].type == Value::Type::kString) {
            int layer = 0, datatype = 0;
            char rest = '\0';
            // Only a count of 2 is right, since %c picks up whatever follows the second number:
            // 8/0 gives 2, 8/0x gives 3 and a lone 8 gives 1. The pair then goes through the same
            // checks as input(8, 0).
            if (std::sscanf(arguments[0].text.c_str(), "%d/%d%c", &layer, &datatype, &rest) != 2) {
                throw NotRead{line, "input(\"" + arguments[0].text + "\") names no L/D pair"};
            }
            arguments = {NumberValue(layer, true), NumberValue(datatype, true)};
        }
        if (arguments.empty() || arguments.size() > 2) {
            throw NotRead{line, "input() takes a layer and a datatype"};
        }
        for (const Value& argument : arguments) {
            if (argument.type != Value::Type::kNumber) {
                throw NotRead{line, "input() takes numbers, not " +
                                        std::string(TypeName(argument.type))};
            }
            const std::string fault = LayerNumberFault(argument.number);
            if (!fault.empty()) throw RangeFault{line, fault};
        }
        leaf->layer = static_cast<int>(arguments[0].number);
        leaf->datatype = arguments.size() == 2 ? static_cast<int>(arguments[1].number) : -1;
        Value value;
        value.type = Value::Type::kLayer;
        value.layer = std::move(leaf);
        return value;
    }

    const std::vector<Token>& tokens_;
    size_t begin_;
    size_t at_;
    size_t end_;
    const Variables& variables_;
    int depth_ = 0;
};

// What z() and zz() say about a layer's look.
struct Look {
    std::optional<std::array<float, 3>> colour;
    std::string name;
};

// What a z() or zz() was given, filled in the order written. An empty optional means that the
// script does not say, which is not the same as 0: zstart: 0 puts a layer at height 0, while no
// zstart puts it on the layer before.
struct Arguments {
    std::optional<Value> layer;
    std::string label;  // the layer as the script writes it
    std::optional<double> zstart, zstop, height;
    Look look;
};

// The texts of tokens, as a name: "licon - poly".
std::string Spelled(const std::vector<Token>& tokens, size_t begin, size_t end) {
    // Layer() uses the result to name a boolean that has no name: option: the tokens poly, & and
    // diff give "poly & diff". If the boolean was stored in a variable first, the name is just
    // that variable.
    std::string text;
    for (size_t i = begin; i < end; ++i) {
        const Token& token = tokens[i];
        const bool spaced = token.kind == Kind::kSymbol &&
                            (token.text == "&" || token.text == "|" || token.text == "^" ||
                             token.text == "-" || token.text == "+");
        text += spaced ? " " + token.text + " " : token.text;
        if (token.text == ",") text += " ";
    }
    return text;
}

// Runs the statements straight from the tokens, with no syntax tree. RunBlock() cuts them with
// NextStatement() and hands them to Run(), which changes the variables, the groups or the layers
// in result_. at_ is the place of execution, and Each() repeats a block by setting it back. Read()
// moves the result out, so an object reads once.
class Script {
public:
    Script(std::string path, std::vector<Token> tokens)
        : path_(std::move(path)), tokens_(std::move(tokens)) {}

    StackRead Read() {
        try {
            RunBlock(0);
        } catch (const RangeFault& fault) {
            throw Failure(path_, fault.what, "line " + std::to_string(fault.line));
        }
        // Has to wait for the end of the script: a pair read by a boolean may still be drawn by a
        // later z().
        AddInputs();
        return std::move(result_);
    }

private:
    // The tokens up to the end of the statement: a line end or ";" outside
    // brackets and not after a comma, an open bracket or an operator; or
    // "do", which ends the statement that opens its block.
    std::vector<Token> NextStatement() {
        std::vector<Token> statement;
        int depth = 0;
        while (at_ < tokens_.size()) {
            const Token& token = tokens_[at_++];
            if (token.kind == Kind::kEnd) {
                const bool last = token.text.empty();
                // The end of the script inside a bracket is a Failure and not a note, as the open
                // bracket has drawn everything behind it into one statement.
                if (depth > 0 && last) {
                    throw Failure(path_, "a bracket is not closed",
                                  "line " + std::to_string(statement.front().line));
                }
                if (!Continues(statement, depth) || last) break;
                continue;
            }
            if (IsSymbol(token, "(") || IsSymbol(token, "[")) ++depth;
            if (IsSymbol(token, ")") || IsSymbol(token, "]")) --depth;
            statement.push_back(token);
            // The do stays as the last token, which Run(), Group() and Each() rely on. Names such
            // as |a, b| are left for BlockNames() or, when the block is skipped, start the next
            // statement.
            if (depth == 0 && Is(token, Kind::kWord, "do")) break;
        }
        return statement;
    }

    static bool Continues(const std::vector<Token>& statement, int depth) {
        if (depth > 0) return true;
        // An empty statement does not go on, so blank lines and comment lines yield empty
        // statements that the callers pass over.
        if (statement.empty() || statement.back().kind != Kind::kSymbol) return false;
        static const std::set<std::string> kOpen = {",", "(", "[", "&", "|", "^",
                                                    "+", "-", "*", "/", "="};
        // "do |a|" ends its line with a bar that closes the block's names.
        if (statement.back().text == "|" && statement.size() >= 2 &&
            (statement.front().text == "|")) {
            // Comes up when SkipBlock() reads a block whose first statement is its list of names.
            // If the closing bar counted as an operator, the next line would join the statement,
            // and an if at its start would no longer be seen as opening a block.
            return false;
        }
        return kOpen.count(statement.back().text) > 0;
    }

    // Skips the rest of a block this reader does not evaluate, inner
    // blocks included.
    void SkipBlock() {
        // Starts at 1 because the statement that opened the block has been read already. Nothing
        // inside is run or noted, and the end of the script ends the skipping as well.
        int open = 1;
        while (open > 0 && at_ < tokens_.size()) {
            const std::vector<Token> statement = NextStatement();
            if (!statement.empty()) open += BlockBalance(statement);
        }
    }

    void NotEvaluated(const NotRead& why) {
        result_.notes.push_back(NoteAt(path_, why.line, "statement not evaluated: " + why.why +
                                                            "; left out"));
    }

    // For a z() that could be read but does not settle its heights. This does not throw, so the
    // caller has to return by itself.
    void Problem(int line, const std::string& what) {
        result_.notes.push_back(NoteAt(path_, line, what + "; the layer is left out"));
    }

    // Runs statements up to the end of the block (depth > 0) or the file.
    void RunBlock(int depth) {
        while (at_ < tokens_.size()) {
            const std::vector<Token> statement = NextStatement();
            if (statement.empty()) continue;
            if (Closes(statement)) {
                // The closing statement has been consumed, so at_ now stands behind the block,
                // which is where the caller goes on. A block still open at the end of the script
                // simply ends with it.
                if (depth > 0) return;
                NotEvaluated({statement.front().line, "an \"end\" closes no block"});
                continue;
            }
            if (++statementsRun_ > kMostStatementsRun) {
                throw Failure(path_, "runs more than " + std::to_string(kMostStatementsRun) +
                                         " statements (a loop too long for a stack)",
                              "line " + std::to_string(statement.front().line));
            }
            try {
                Run(statement, depth);
            } catch (const NotRead& why) {
                NotEvaluated(why);
                // Group() and Each() throw NotRead only before they run their block, so at_ is
                // still at its start. Without the skip, its statements would run as part of the
                // block around it, and its end would close that one too early.
                if (BlockBalance(statement) > 0) SkipBlock();
            }
        }
    }

    void Run(const std::vector<Token>& statement, int depth) {
        const Token& first = statement.front();
        const bool opens = BlockBalance(statement) > 0;
        if (opens && depth + 1 > kDeepestNesting) {
            throw Failure(path_, "blocks nested more than " + std::to_string(kDeepestNesting) +
                                     " deep",
                          "line " + std::to_string(first.line));
        }
        // Group() takes the last token for the do, and NextStatement() does not cut after a brace,
        // so the brace form is turned away before it gets there.
        if (Is(first, Kind::kWord, "zz") && opens && !Is(statement.back(), Kind::kWord, "do")) {
            throw NotRead{first.line, "zz with a { } block is not read"};
        }
        if (Is(first, Kind::kWord, "zz") && opens) {
            Group(statement, depth);
        } else if (opens && statement.size() >= 3 && Is(statement.back(), Kind::kWord, "do") &&
                   Is(statement[statement.size() - 2], Kind::kWord, "each") &&
                   IsSymbol(statement[statement.size() - 3], ".")) {
            Each(statement, depth);
        } else if (opens) {
            // if, while, def and the like end here, as does .each with braces over several lines;
            // RunBlock() then skips what they enclose.
            throw NotRead{first.line, "\"" + first.text + "\" blocks are not read by this tool"};
        } else if (Is(first, Kind::kWord, "z")) {
            Layer(statement);
        } else if (IsAssignment(statement)) {
            Assign(statement);
        } else if (first.kind == Kind::kWord &&
                   (first.text == "deep" || first.text == "flat" || first.text == "title") &&
                   (statement.size() == 1 || first.text == "title")) {
            // Ways KLayout evaluates or labels the view; no effect on a scene.
        } else {
            throw NotRead{first.line, "\"" + first.text + "\" is not read by this tool"};
        }
    }

    static bool IsAssignment(const std::vector<Token>& s) {
        if (s.size() < 3 || s[0].kind != Kind::kWord) return false;
        // The third token is checked because == arrives as two = tokens: a = 1 is an assignment, a
        // == 1 is not. In a += 1 the = stands third, behind its operator.
        if (IsSymbol(s[1], "=")) return !IsSymbol(s[2], "=");
        return s.size() >= 4 && s[1].kind == Kind::kSymbol && IsSymbol(s[2], "=") &&
               std::string("+-*/|&^").find(s[1].text) != std::string::npos;
    }

    // name = value, name += value and the like.
    void Assign(const std::vector<Token>& s) {
        const bool compound = !IsSymbol(s[1], "=");
        const size_t from = compound ? 3 : 2;
        // The right side is worked out completely before the operator is applied: with a at 4, a
        // *= 2 + 3 gives 20.
        Value value = Expression(s, from, s.size(), variables_).Whole();
        if (compound) {
            const auto found = variables_.find(s[0].text);
            if (found == variables_.end()) {
                throw NotRead{s[0].line, "\"" + s[0].text + "\" has no value yet"};
            }
            value = Apply(s[1].text[0], found->second, value, s[1].line);
        }
        if (value.type == Value::Type::kLayer && value.layer->op == LayerExpression::Op::kInput) {
            // Remembers a name for a pair, which AddInputs() shows if only booleans read it.
            // emplace keeps the first name when the same pair is assigned again.
            inputNames_.emplace(std::make_pair(value.layer->layer, value.layer->datatype),
                                s[0].text);
        }
        variables_[s[0].text] = std::move(value);
    }

    // zz(name:, like:, color:) do ... end: the layers of the block share a
    // name and a colour.
    void Group(const std::vector<Token>& s, int depth) {
        Arguments arguments;
        // Starts from the look of the group around it, so an inner zz() that gives only a colour
        // keeps the outer name.
        arguments.look = groups_.empty() ? Look{} : groups_.back();
        size_t begin = 1, end = s.size() - 1;  // without "do"
        if (begin < end && IsSymbol(s[begin], "(") && IsSymbol(s[end - 1], ")")) {
            ++begin;
            --end;
        }
        ParseArguments(s, begin, end, arguments);
        if (arguments.layer) throw NotRead{s[0].line, "zz() takes no layer"};
        groups_.push_back(arguments.look);
        RunBlock(depth + 1);
        groups_.pop_back();
    }

    // ARRAY.each do |a, b| ... end: the block once per item, an array item
    // spread over the names.
    void Each(const std::vector<Token>& s, int depth) {
        // Leaves off the last three tokens, the dot, each and do, which Run() has checked.
        const Value array = Expression(s, 0, s.size() - 3, variables_).Whole();
        if (array.type != Value::Type::kArray) {
            throw NotRead{s[0].line, ".each over " + std::string(TypeName(array.type)) +
                                         " is not read"};
        }
        std::vector<std::string> names = BlockNames(s.back().line);
        // The first token behind the names, where every pass starts again. The last pass leaves
        // at_ behind the block's end.
        const size_t body = at_;
        // Keeps what each block name meant outside, or that it had no value, and the loop at the
        // end puts that back. Other variables that the block sets keep their new values.
        std::map<std::string, std::optional<Value>> outer;
        for (const std::string& name : names) {
            const auto found = variables_.find(name);
            outer[name] = found == variables_.end() ? std::nullopt
                                                    : std::optional<Value>(found->second);
        }
        for (const Value& item : array.items) {
            Bind(names, item);
            at_ = body;
            RunBlock(depth + 1);
        }
        // No pass has moved at_ in this case, so the block must be stepped over here, or it would
        // run once as part of the block around it.
        if (array.items.empty()) SkipBlock();
        for (const auto& [name, value] : outer) {
            if (value) {
                variables_[name] = *value;
            } else {
                variables_.erase(name);
            }
        }
    }

    // |a, b| after "do".
    std::vector<std::string> BlockNames(int line) {
        std::vector<std::string> names;
        // A block may do without names; Bind() then sets nothing, and the body still runs once for
        // each item.
        if (at_ >= tokens_.size() || !IsSymbol(tokens_[at_], "|")) return names;
        ++at_;
        while (at_ < tokens_.size() && tokens_[at_].kind == Kind::kWord) {
            names.push_back(tokens_[at_++].text);
            if (at_ < tokens_.size() && IsSymbol(tokens_[at_], ",")) ++at_;
        }
        if (at_ >= tokens_.size() || !IsSymbol(tokens_[at_], "|")) {
            throw Failure(path_, "the names of a block are not closed with \"|\"",
                          "line " + std::to_string(line));
        }
        ++at_;
        return names;
    }

    void Bind(const std::vector<std::string>& names, const Value& item) {
        // With |a, b| the item [met1, 0.36] sets a to the layer and b to 0.36; with |a| alone, a
        // takes the whole array.
        if (names.size() == 1 || item.type != Value::Type::kArray) {
            if (!names.empty()) variables_[names[0]] = item;
            return;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            if (i < item.items.size()) {
                variables_[names[i]] = item.items[i];
            } else {
                // A name beyond the end of a short item loses its value, so using it gives a note
                // instead of the value from the item before.
                variables_.erase(names[i]);
            }
        }
    }

    // z(LAYER, ...): one layer of the stack.
    void Layer(const std::vector<Token>& s) {
        const int line = s.front().line;
        size_t begin = 1, end = s.size();
        // The brackets belong to the call only if the first one closes at the last token. In z (a
        // - b), (2) it closes earlier, and taking both off would tear the arguments apart.
        if (begin < end && IsSymbol(s[begin], "(") && IsSymbol(s[end - 1], ")") &&
            Matching(s, begin) == end - 1) {
            ++begin;
            --end;
        }
        Arguments arguments;
        const Look group = groups_.empty() ? Look{} : groups_.back();
        // Only the colour is passed on in advance. The group's name stays in group, as it becomes
        // a prefix further down and not the name itself.
        arguments.look.colour = group.colour;
        ParseArguments(s, begin, end, arguments);
        if (!arguments.layer) throw NotRead{line, "z() names no layer"};
        // Checked after all arguments, since the heights come in several forms: the range 0.5..1
        // sets both zstart and zstop, so a height: beside it contradicts it.
        if (arguments.height && arguments.zstop) {
            Problem(line, "z() gives both height: and zstop:");
            return;
        }
        if (!arguments.height && !arguments.zstop) {
            Problem(line, "z() gives no height: or zstop:");
            return;
        }
        StackLayer result;
        result.line = line;
        const LayerExpression& expression = *arguments.layer->layer;
        std::string label = arguments.label;
        if (expression.op == LayerExpression::Op::kInput) {
            result.layer = expression.layer;
            result.datatype = expression.datatype;
            // A plain pair is labelled by its numbers, whatever variable it came through.
            label = PairText(expression.layer, expression.datatype);
        } else {
            result.layer = -1;
            result.datatype = -1;
            result.derived = arguments.layer->layer;
            // Notes the pairs that the boolean reads, so that AddInputs() can provide a layer for
            // those not drawn themselves.
            CollectLeaves(expression);
        }
        // Without a start the layer stands on the one before it, or at 0 if it is the first. A z()
        // that is left out does not move previousTop_, so the next one stands on the last that
        // counted.
        result.bottom = arguments.zstart.value_or(previousTop_);
        const double top = arguments.zstop ? *arguments.zstop : result.bottom + *arguments.height;
        result.thickness = top - result.bottom;
        // A slab given from the top down is turned over, so that its thickness is not negative:
        // from 2 to 1.5 becomes bottom 1.5 and thickness 0.5, and the next layer starts at 2.
        if (result.thickness < 0.0) {
            result.bottom = top;
            result.thickness = -result.thickness;
        }
        previousTop_ = std::max(top, result.bottom + result.thickness);
        if (expression.op == LayerExpression::Op::kInput) {
            drawn_.insert({expression.layer, expression.datatype});
        }
        // Layers of a named group keep names of their own.
        result.name = !arguments.look.name.empty() ? arguments.look.name
                      : !group.name.empty()        ? group.name + " " + label
                                                   : label;
        if (arguments.look.colour) {
            result.red = (*arguments.look.colour)[0];
            result.green = (*arguments.look.colour)[1];
            result.blue = (*arguments.look.colour)[2];
        } else {
            // The colour follows from the number of layers so far. The layers for inputs are put
            // in only after the script has run, so they do not shift it.
            DistinctColour(static_cast<int>(result_.layers.size()), result.red, result.green,
                           result.blue);
        }
        result_.layers.push_back(result);
    }

    // "8/0", or "8/*" for every datatype.
    static std::string PairText(int layer, int datatype) {
        return std::to_string(layer) + "/" + (datatype < 0 ? "*" : std::to_string(datatype));
    }

    // The index of the bracket that closes the one at open, with round and square ones counted
    // alike. s.size() means that none does, which cannot equal the last index that Layer()
    // compares it with.
    static size_t Matching(const std::vector<Token>& s, size_t open) {
        int depth = 0;
        for (size_t i = open; i < s.size(); ++i) {
            if (IsSymbol(s[i], "(") || IsSymbol(s[i], "[")) ++depth;
            if (IsSymbol(s[i], ")") || IsSymbol(s[i], "]")) {
                if (--depth == 0) return i;
            }
        }
        return s.size();
    }

    // Comma-separated arguments of z() or zz(): the layer, bare heights and
    // ranges, and keyword options.
    void ParseArguments(const std::vector<Token>& s, size_t at, size_t end,
                        Arguments& arguments) {
        while (at < end) {
            size_t next = at;
            int depth = 0;
            // Cuts only at commas outside brackets, so input(8, 0) stays one argument. A comma at
            // the very end is accepted, two in a row are not.
            while (next < end && !(depth == 0 && IsSymbol(s[next], ","))) {
                if (IsSymbol(s[next], "(") || IsSymbol(s[next], "[")) ++depth;
                if (IsSymbol(s[next], ")") || IsSymbol(s[next], "]")) --depth;
                ++next;
            }
            if (next == at) throw NotRead{s[at].line, "an argument is missing"};
            Argument(s, at, next, arguments);
            at = next + 1;
        }
    }

    void Argument(const std::vector<Token>& s, size_t begin, size_t end, Arguments& arguments) {
        const Token& first = s[begin];
        // Arguments without a key depend on their order: z(a, 0.5) is layer a with a height of
        // 0.5, while a number before the layer, or a second layer, is refused. zz() has no layer,
        // so bare numbers are refused there too.
        if (first.kind != Kind::kKey) {
            const Value value = Expression(s, begin, end, variables_).Whole();
            if (value.type == Value::Type::kLayer && !arguments.layer) {
                arguments.layer = value;
                arguments.label = Spelled(s, begin, end);
            } else if (value.type == Value::Type::kNumber && arguments.layer) {
                arguments.height = value.number;
            } else if (value.type == Value::Type::kRange && arguments.layer) {
                arguments.zstart = value.number;
                arguments.zstop = value.stop;
            } else {
                throw NotRead{first.line, std::string(TypeName(value.type)) +
                                              " is not read as this argument"};
            }
            return;
        }
        const std::string& key = first.text;
        if (!IsKnownKey(key, ZKeys())) {
            // An unknown key costs only itself: its value is not evaluated, and the layer is still
            // built from the other arguments.
            result_.notes.push_back(UnknownKey(path_, first.line, key, ZKeys()));
            return;
        }
        if (begin + 1 >= end) throw NotRead{first.line, key + " has no value"};
        const Value value = Expression(s, begin + 1, end, variables_).Whole();
        const bool text = key == "name:" || key == "like:";
        // The type is checked for all known keys, those without a branch below included, so a
        // wrong value there still leaves the statement out.
        if (value.type != (text ? Value::Type::kString : Value::Type::kNumber)) {
            throw NotRead{first.line, key + " takes " + (text ? "a string" : "a number") +
                                          ", not " + TypeName(value.type)};
        }
        if (key == "zstart:") {
            arguments.zstart = value.number;
        } else if (key == "zstop:") {
            arguments.zstop = value.number;
        } else if (key == "height:") {
            arguments.height = value.number;
        } else if (key == "color:" || key == "fill:") {
            // color: wins over fill: whichever comes first, as fill: only counts while no colour
            // is set. The remainder keeps the lower 24 bits and the sign is dropped, so 0x1ff8800
            // counts as 0xff8800.
            if (key == "color:" || !arguments.look.colour) {
                arguments.look.colour =
                    ColourOfRgb(static_cast<unsigned long>(std::fmod(std::fabs(value.number),
                                                                     16777216.0)));
            }
        } else if (key == "name:") {
            arguments.look.name = value.text;
        }
    }

    void CollectLeaves(const LayerExpression& expression) {
        for (const LayerExpression* leaf : LeavesOf(expression)) {
            // A set, so a pair that several booleans read still gets a single input layer.
            leaves_.insert({leaf->layer, leaf->datatype});
        }
    }

    // A layer of its own for each pair that only booleans read, before the
    // drawn ones, so that the layout's shapes on it are read into it.
    void AddInputs() {
        std::vector<StackLayer> inputs;
        for (const auto& [layer, datatype] : leaves_) {
            if (drawn_.count({layer, datatype}) > 0) continue;
            StackLayer input;
            input.layer = layer;
            input.datatype = datatype;
            input.inputOnly = true;
            input.thickness = 0.001;
            const auto named = inputNames_.find({layer, datatype});
            input.name = (named != inputNames_.end() ? named->second : PairText(layer, datatype)) +
                         " (read for booleans)";
            inputs.push_back(input);
        }
        // Put in together, ordered by layer and datatype; the drawn layers keep the order of the
        // script behind them.
        result_.layers.insert(result_.layers.begin(), inputs.begin(), inputs.end());
    }

    std::string path_;
    std::vector<Token> tokens_;
    size_t at_ = 0;
    double previousTop_ = 0.0;
    long statementsRun_ = 0;
    Variables variables_;
    // The innermost group is last. Each entry already holds what it took over from the one around
    // it, so a z() needs to look at the last only.
    std::vector<Look> groups_;
    std::set<std::pair<int, int>> leaves_;
    std::set<std::pair<int, int>> drawn_;
    std::map<std::pair<int, int>, std::string> inputNames_;
    StackRead result_;
};

// The script and the line of the file it starts on: a macro's <text>, or
// the whole file.
std::pair<std::string, int> ScriptOf(const std::string& path, const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || text[start] != '<') return {text, 1};
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
    if (!parsed) {
        throw Failure(path, std::string("not valid XML: ") + parsed.description(),
                      "line " + std::to_string(LineAt(text, parsed.offset)));
    }
    const pugi::xml_node script = document.child("klayout-macro").child("text");
    if (!script) {
        throw Failure(path, "not a KLayout macro (no <klayout-macro> holding a <text>)");
    }
    const pugi::xml_node body = script.first_child();
    // An empty text element is a macro without statements, not a fault.
    if (!body) return {"", LineAt(text, script.offset_debug())};
    // The position of the text itself, not of its element, gives the starting line. The script is
    // copied into the result, as the document ends with this function.
    return {script.child_value(), LineAt(text, body.offset_debug())};
}

}  // namespace

StackRead ReadKLayoutStack(const std::string& path) {
    const std::string text = ReadTextUnmarked(path);
    const auto [script, firstLine] = ScriptOf(path, text);
    // The tokens are complete and own their text before the Script starts, so it no longer needs
    // the string they were cut from.
    return Script(path, Tokenizer(path, script, firstLine).Tokens()).Read();
}
