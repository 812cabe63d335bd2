/*
 * Finds the process descriptions shipped with the tool, reads them and picks the one that suits a
 * layout. BundledStacks loads the .txt files of PdkFolder into a vector; FindStack picks from it
 * by name, ChooseStack by comparing each stack with the layers a layout uses. For that, Fit counts
 * the shapes on a stack's layers and tests the drawn vias, which ViasOf finds from heights alone.
 * UseStack then scales a stack from micrometres to the layout's units. Fits and found stacks point
 * into the caller's vector, which must outlive them unchanged.
 */
#include "stack/pdk_stacks.h"

#include <morvane/gds_globals.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "stack/stack_layers.h"

namespace fs = std::filesystem;

namespace {

std::string ExecutableFolder() {
    std::error_code error;
    // The link names the running binary itself, whatever the working directory; on an error the
    // empty result sends PdkFolder to the source tree.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.parent_path().string();
}

std::string FirstCommentLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // A file that does not open leaves the line empty, so it ends here too and has no title.
    if (line.rfind('#', 0) != 0) return "";
    const size_t text = line.find_first_not_of("# \t");
    return text == std::string::npos ? "" : line.substr(text);
}

// The bundled stacks are ours and tested: their hidden layers need no
// notice each time they are read.
std::shared_ptr<GDSProcess> ReadQuietly(const std::string& path) {
    const int verbosity = verbose_output;
    // The verbosity is a global of the library, so it is silenced only around Parse and put back
    // before returning.
    verbose_output = 0;
    auto process = std::make_shared<GDSProcess>();
    process->Parse(path.c_str());
    verbose_output = verbosity;
    return process->IsValid() ? process : nullptr;
}

// Faces closer than this (half a nanometre, in micrometres) meet.
constexpr double kFaceTolerance = 5e-4;

// Drawn opaque enough to be seen: what a via joins.
bool Visible(const ProcessLayer& record) {
    // Filter counts as transparency here: 0.3 is visible, 0.5 is not.
    return record.Show != 0 && record.Thickness > 0.0f && record.Filter < 0.5f;
}

double Top(const ProcessLayer& record) { return record.Height + record.Thickness; }

// Heights are floats, so a top computed as height plus thickness rarely equals the next layer's
// height exactly; the tolerance absorbs the rounding.
bool Meet(double a, double b) { return std::fabs(a - b) < kFaceTolerance; }

// A via or contact: a visible layer that is not metallic, lies on the top
// face of another visible layer and under the lower face of a metal.
struct Via {
    const ProcessLayer* record;
    std::set<const ProcessLayer*> below;
    std::set<const ProcessLayer*> above;
};

// Tests every visible non-metal against every other visible layer, by faces only, never by name.
// The pointers go into the process's own list and hold as long as that list does.
std::vector<Via> ViasOf(GDSProcess& process) {
    std::vector<Via> vias;
    for (ProcessLayer* via = process.GetLayer(); via != nullptr; via = via->Next) {
        if (!Visible(*via) || via->Metal != 0) continue;
        Via found{via, {}, {}};
        bool metalAbove = false;
        for (ProcessLayer* other = process.GetLayer(); other != nullptr; other = other->Next) {
            if (other == via || !Visible(*other)) continue;
            if (Meet(Top(*other), via->Height)) found.below.insert(other);
            if (Meet(other->Height, Top(*via))) {
                // Non-metals that start at the via's top are kept as well, but at least one metal
                // must be among them for the via to count.
                found.above.insert(other);
                metalAbove = metalAbove || other->Metal != 0;
            }
        }
        if (!found.below.empty() && metalAbove) vias.push_back(std::move(found));
    }
    return vias;
}

bool DrawsAny(const std::set<const ProcessLayer*>& drawn,
              const std::set<const ProcessLayer*>& wanted) {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const ProcessLayer* record) { return drawn.count(record) != 0; });
}

StackFit Fit(const LayerUse& use, const BundledStack& stack) {
    StackFit fit;
    fit.stack = &stack;
    GDSProcess& process = *stack.process;
    std::set<int> layers;
    for (ProcessLayer* record = process.GetLayer(); record != nullptr; record = record->Next) {
        // Only the layer number is kept, so a shape counts as on the stack's layers even when its
        // datatype has no record of its own.
        layers.insert(record->Layer);
    }
    // The records the layout's shapes land on, as the stream reader looks
    // them up.
    std::set<const ProcessLayer*> drawn;
    for (const auto& [layer, parts] : use.layers) {
        for (const auto& [datatype, count] : parts.shapes) {
            fit.shapes += count;
            if (layers.count(layer) != 0) fit.onLayers += count;
            if (const ProcessLayer* record = process.GetLayer(layer, datatype)) {
                drawn.insert(record);
            }
        }
    }
    for (const Via& via : ViasOf(process)) {
        // A via the layout never draws says nothing against the stack: a design that stops at the
        // lower metals still fits.
        if (drawn.count(via.record) == 0) continue;
        // One drawn layer on each side is enough. A single via that lacks one makes the whole
        // stack inconsistent, however many others join.
        if (DrawsAny(drawn, via.below) && DrawsAny(drawn, via.above)) {
            fit.joined = true;
        } else {
            fit.consistent = false;
        }
    }
    return fit;
}

bool Candidate(const StackFit& fit) { return fit.consistent && fit.joined; }

}  // namespace

std::string PdkFolder() {
    const std::string executable = ExecutableFolder();
    if (!executable.empty()) {
        const fs::path installed = fs::path(executable) / MORVANE_PDK_FROM_BINDIR;
        std::error_code error;
        // The error overload makes a missing folder a plain false instead of an exception. The
        // path is then tidied as text, folding its ".." parts.
        if (fs::is_directory(installed, error)) return installed.lexically_normal().string();
    }
    return MORVANE_PDK_SOURCE_DIR;
}

std::vector<BundledStack> BundledStacks() {
    std::vector<BundledStack> stacks;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an empty list rather than an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(PdkFolder(), error)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".txt") continue;
        // A stack that does not read is still listed, with a null process, so that UseStack can
        // name its file in the failure.
        stacks.push_back({path.stem().string(), FirstCommentLine(path.string()), path.string(),
                          ReadQuietly(path.string())});
    }
    // Directory iteration has no set order; sorting keeps lists and the ties in ChooseStack the
    // same on each run.
    std::sort(stacks.begin(), stacks.end(),
              [](const BundledStack& a, const BundledStack& b) { return a.name < b.name; });
    return stacks;
}

std::optional<Failure> UseStack(const BundledStack& stack, double metresPerUnit,
                                const std::string& layout, GDSProcess& process) {
    if (stack.process == nullptr) return Failure(stack.path, "the bundled stack does not read");
    // Both checks come before the append, so a failure leaves the process untouched. A unit of
    // 1e-9 metres gives a factor of about 1000.
    const double units = UnitsPerMicron(metresPerUnit);
    if (units == 0.0) return Failure(layout, kNoUnitForMicrons);
    AppendScaled(*stack.process, units, process);
    return std::nullopt;
}

StackChoice ChooseStack(const LayerUse& use, const std::vector<BundledStack>& stacks) {
    StackChoice choice;
    for (const BundledStack& stack : stacks) {
        if (stack.process != nullptr) choice.fits.push_back(Fit(use, stack));
    }
    std::stable_sort(choice.fits.begin(), choice.fits.end(),
                     [](const StackFit& a, const StackFit& b) { return a.onLayers > b.onLayers; });
    // The fits are sorted by shapes on their layers, so the first candidate is also the best one;
    // better-placed fits with badly joined vias are passed over.
    const auto best = std::find_if(choice.fits.begin(), choice.fits.end(), Candidate);
    // Nine in ten, in whole numbers: 90 of 100 passes (900 against 900), 89 does not.
    if (best == choice.fits.end() || best->onLayers * 10 < best->shapes * 9) return choice;
    const bool clearlyAhead = std::none_of(best + 1, choice.fits.end(), [&](const StackFit& fit) {
        // The lead must reach a fifth of all shapes. Of 154 shapes with 152 for the best, a rival
        // at 121 is far enough behind (31 * 5 = 155), one at 122 is not (150).
        return Candidate(fit) && (best->onLayers - fit.onLayers) * 5 < best->shapes;
    });
    // Points into the vector's elements, so the fits must not be sorted or added to after this.
    if (clearlyAhead) choice.chosen = &*best;
    return choice;
}

std::string DescribeFit(const StackFit& fit) {
    // Whole-number division rounds down: 152 of 154 gives 98. A layout with no shapes gives 0
    // instead of dividing by zero.
    const long percent = fit.shapes > 0 ? fit.onLayers * 100 / fit.shapes : 0;
    return "\"" + fit.stack->name + "\" (" + fit.stack->title +
           "): " + std::to_string(fit.onLayers) + " of " + std::to_string(fit.shapes) +
           " shapes (" + std::to_string(percent) + "%) lie on its layers";
}

std::string ListStacks(const std::vector<BundledStack>& stacks) {
    size_t width = 0;
    for (const BundledStack& stack : stacks) width = std::max(width, stack.name.size());
    std::string list;
    for (const BundledStack& stack : stacks) {
        // Titles line up two blanks after the longest name: with a longest name of 6, a name of 4
        // gets 4 blanks.
        list += stack.name + std::string(width + 2 - stack.name.size(), ' ') + stack.title + "\n";
    }
    return list;
}

// The match is exact, case included.
const BundledStack* FindStack(const std::vector<BundledStack>& stacks, const std::string& name) {
    for (const BundledStack& stack : stacks) {
        if (stack.name == name) return &stack;
    }
    return nullptr;
}
