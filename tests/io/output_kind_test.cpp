// The kind an output name says: by its last extension in any case, a folder before any.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "io/output_kind.h"

namespace zidura {
namespace {

struct NameCase {
    const char* name;
    OutputKind kind;
};

class OutputKindOf : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputKindOf, TheNamesExtension) {
    EXPECT_EQ(output_kind(GetParam().name), GetParam().kind) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputKindOf,
    ::testing::Values(
        NameCase{"new.iso", OutputKind::Iso}, NameCase{"out/Disc 1.CUE", OutputKind::Cue},
        NameCase{"a.b/new.Toc", OutputKind::Toc}, NameCase{"new.ccd", OutputKind::CloneCd},
        NameCase{"NEW.MDS", OutputKind::Alcohol}, NameCase{"new.nrg", OutputKind::Nero},
        NameCase{"new.img", OutputKind::Raw}, NameCase{"new.bin", OutputKind::Raw},
        NameCase{"ROZURE.DEZ", OutputKind::Archive},
        // The last extension only; a dot file, or a dot in a folder, says nothing.
        NameCase{"new.iso.bak", OutputKind::Unnamed}, NameCase{"new.cue.iso", OutputKind::Iso},
        NameCase{".iso", OutputKind::Unnamed}, NameCase{"disc.d/new", OutputKind::Unnamed},
        NameCase{"", OutputKind::Unnamed}, NameCase{"not-there/", OutputKind::Folder}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::to_string(info.index); });

// An existing folder is one whatever its name says.
TEST(OutputKind, AnExistingFolderIsAFolder) {
    const std::filesystem::path dir =
        std::filesystem::path(ZIDURA_TEST_SCRATCH) / "output_kind" / "pictures.iso";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(output_kind(dir.string().c_str()), OutputKind::Folder);
}

} // namespace
} // namespace zidura
