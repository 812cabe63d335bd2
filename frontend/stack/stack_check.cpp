/*
 * Finds what a process description gets wrong or leaves out, and words it as messages for the
 * user. CheckProcessKeys scans a description file line by line and turns each suspicious first
 * word into an UnknownKey note, whose suggestion NearestKey picks by edit distance. LeftOutPairs
 * instead compares an already read process with the layers a layout uses. Nothing here changes the
 * process or stops the run: the results are texts for the caller to show.
 */
#include "stack/stack_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/message_text.h"

namespace {

// Fills the usual edit distance table with one row kept: after pass i, row[j] is the distance from
// the first i letters of a to the first j of b. Swapped letters cost two changes, so "Heigth:" is
// 2 from "Height:".
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the diagonal of the next column, so it is saved before being
            // overwritten.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

const std::vector<std::string>& ProcessKeys() {
    static const std::vector<std::string> keys = {
        "LayerStart:", "Layer:", "Datatype:", "Height:", "Thickness:", "Red:",
        "Green:",      "Blue:",  "Filter:",   "Metal:",  "Show:",      "LayerEnd"};
    return keys;
}

// A word that was meant as a key, though none matches it.
bool LooksLikeKey(const std::string& word, const std::string& line) {
    if (word.empty()) return false;
    if (word.back() == ':') return true;
    const std::string nearest = NearestKey(word, ProcessKeys());
    // Two edits let "Greeen" through (drop an e, add the colon). A line that is one lone word also
    // counts, however far it is from a key.
    return EditDistance(word, nearest) <= 2 || line.find_first_of(" \t") == std::string::npos;
}

std::string Plural(long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool IsKnownKey(const std::string& key, const std::vector<std::string>& known) {
    return std::find(known.begin(), known.end(), key) != known.end();
}

std::string NearestKey(const std::string& key, const std::vector<std::string>& known) {
    std::string nearest;
    // The largest size_t, so the first candidate always replaces it; the result is empty only for
    // an empty list.
    size_t best = std::string::npos;
    for (const std::string& candidate : known) {
        const size_t distance = EditDistance(key, candidate);
        // Strictly less, so that the earlier key wins a tie.
        if (distance < best) {
            best = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

std::string NoteAt(const std::string& file, int line, const std::string& what) {
    const std::string name = NameAtStart(file);
    return (line > 0 ? name + ":" + std::to_string(line) : name) + ": " + what;
}

std::string UnknownKey(const std::string& file, int line, const std::string& key,
                       const std::vector<std::string>& known) {
    return NoteAt(file, line,
                  "unknown key \"" + key + "\"; did you mean \"" + NearestKey(key, known) + "\"?");
}

std::vector<std::string> CheckProcessKeys(const std::string& path) {
    std::vector<std::string> messages;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    // A file that does not open gives no messages, the same as one with nothing to report.
    if (file == nullptr) return messages;
    char buffer[1024];
    int number = 0;
    // A line of more than 1023 characters arrives in several pieces, and each piece adds one to
    // the number.
    while (std::fgets(buffer, sizeof(buffer), file.get()) != nullptr) {
        ++number;
        // Cutting at the carriage return too keeps files with Windows line ends from having it as
        // part of a word.
        const std::string line(buffer, std::strcspn(buffer, "\r\n"));
        if (line.empty() || line[0] == '#') continue;
        // A key anywhere in the line is enough, not only at its start, so such a line is never
        // reported.
        const bool known = std::any_of(
            ProcessKeys().begin(), ProcessKeys().end(),
            [&](const std::string& key) { return line.find(key) != std::string::npos; });
        if (known) continue;
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        // With no blank after the word the count becomes huge, and substr stops at the end of the
        // line.
        const std::string word = line.substr(start, line.find_first_of(" \t", start) - start);
        if (LooksLikeKey(word, line.substr(start))) {
            messages.push_back(UnknownKey(path, number, word, ProcessKeys()));
        }
    }
    return messages;
}

std::string LeftOutPairs(const LayerUse& use, GDSProcess& process) {
    std::vector<std::string> parts;
    for (const auto& [layer, entry] : use.layers) {
        for (const auto& [datatype, count] : entry.shapes) {
            // A flat shown record (for texts, labels) draws no shape.
            const ProcessLayer* record = process.GetLayer(layer, datatype);
            // A hidden record is not flat in this sense, even at zero thickness, so its pair is
            // not reported.
            const bool flat = record != nullptr && record->Thickness == 0.0f && record->Show != 0;
            if (record != nullptr && !flat) continue;
            // A negative datatype stands for boxes, which are named by their layer alone.
            const std::string pair = datatype >= 0
                                         ? std::to_string(layer) + "/" + std::to_string(datatype)
                                         : std::to_string(layer) + " (boxes)";
            parts.push_back(pair + " (" + Plural(count, "shape", "shapes") + ")");
        }
        // Texts are looked up with datatype -1, the one AddTextLayers gives the records it makes
        // for them.
        if (entry.textCount > 0 && process.GetLayer(layer, -1) == nullptr) {
            parts.push_back("texts of layer " + std::to_string(layer) + " (" +
                            Plural(entry.textCount, "text", "texts") + ")");
        }
    }
    if (parts.empty()) return "";
    std::string list;
    for (const std::string& part : parts) list += (list.empty() ? "" : ", ") + part;
    return "not drawn, as the process description leaves them out: " + list;
}
