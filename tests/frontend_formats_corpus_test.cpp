// Every corpus layout written as OASIS by KLayout, in each of the forms
// its writer has (repetitions found, CBLOCKs, strict mode) and gzipped,
// converts to the scene of the GDSII KLayout writes from that OASIS file;
// the corpus GDSII gzipped converts to the scene of the corpus GDSII.
// (OASIS holds less than GDSII: no user unit but the micrometre, no round
// path ends, which KLayout writes as a flush path and two circles, no text
// presentation; so the GDSII of the same layout is KLayout's reading of
// the OASIS.) Each element is a prism of its own: how a layer's shapes
// merge may depend on their order, which KLayout changes. Two
// scenes agree when every mesh (its layers' vertices and triangles) is
// drawn under the same world transforms and the layer tables are equal
// (scene_summary.h): KLayout writes elements in its own order and may
// turn single references into arrays, which the node tree shows but the
// drawing does not.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <tuple>
#include <vector>

#include "capture.h"
#include "klayout_run.h"
#include "samples.h"
#include "scene_run.h"
#include "scene_summary.h"

namespace {

struct Form {
    const char* name;
    const char* extension;
    const char* cblocks;
    const char* strict;
    bool gzipped;
};

const Form kForms[] = {
    {"oasis", ".oas", "0", "0", false},     {"oasis_cblocks", ".oas", "1", "0", false},
    {"oasis_strict", ".oas", "1", "1", false}, {"oasis_gzip", ".oas", "0", "0", true},
    {"gdsii_gzip", ".gds", "0", "0", true},
};

// The file gzipped by zlib, as zipped.
std::string Gzipped(const std::string& path, const std::string& zipped) {
    const std::string bytes = ReadFile(path);
    gzFile out = gzopen(zipped.c_str(), "wb");
    if (out == nullptr) return "";
    const bool written = gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                         static_cast<int>(bytes.size());
    return gzclose(out) == Z_OK && written ? zipped : "";
}

std::string SceneOf(const std::string& layout, const std::string& name, std::string& printed) {
    ConvertOptions options;
    options.layout = layout;
    options.output = ScratchPath(name + ".glb");
    options.pdk = "none";
    options.mergeLayers = false;
    options.jobs = 1;
    const SceneRun run = RunConvert(options);
    printed = run.printed.err;
    return run.status == 0 ? options.output : "";
}

using Case = std::tuple<std::string, int>;

constexpr uintmax_t kLargestLayout = uintmax_t{1} << 20;

class CorpusForms : public ::testing::TestWithParam<Case> {};

TEST_P(CorpusForms, DrawTheSceneOfTheGdsii) {
    const std::string& gds = std::get<0>(GetParam());
    const Form& form = kForms[std::get<1>(GetParam())];
    std::string layout = gds;
    std::string reference = gds;
    if (std::string(form.extension) == ".oas") {
        if (!klayout_run::Installed()) GTEST_SKIP() << "klayout is not installed (scripts/install-deps installs it)";
        layout = ScratchPath(SampleName(gds) + ".oas");
        const std::string failed = klayout_run::Run(
            klayout_run::kConvertScript,
            {{"input", gds}, {"output", layout}, {"cblocks", form.cblocks}, {"strict", form.strict}});
        if (!failed.empty()) GTEST_SKIP() << "KLayout cannot write it as OASIS: " << failed;
        reference = ScratchPath(SampleName(gds) + "-from-oasis.gds");
        ASSERT_EQ(klayout_run::Run(klayout_run::kConvertScript, {{"input", layout}, {"output", reference}}), "");
    }
    if (form.gzipped) {
        layout = Gzipped(layout, ScratchPath(SampleName(gds) + form.extension + ".gz"));
        ASSERT_FALSE(layout.empty());
    }
    std::string fromGdsPrinted, fromFormPrinted;
    const std::string fromGds = SceneOf(reference, "gds", fromGdsPrinted);
    ASSERT_FALSE(fromGds.empty()) << fromGdsPrinted;
    const std::string fromForm = SceneOf(layout, form.name, fromFormPrinted);
    ASSERT_FALSE(fromForm.empty()) << fromFormPrinted;
    EXPECT_EQ(scene_summary::Difference(fromGds, fromForm), "");
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Larger layouts draw millions of copies, which take a minute to compare.
    for (const std::string& layout : SampleLayouts(kLargestLayout)) {
        for (int form = 0; form < static_cast<int>(std::size(kForms)); ++form) cases.emplace_back(layout, form);
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return SampleName(std::get<0>(info.param)) + "_" + kForms[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusForms, ::testing::ValuesIn(Cases()), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusForms);

}  // namespace
