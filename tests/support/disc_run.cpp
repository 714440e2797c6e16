/*
 * Runs the program in a given folder and returns its result together with the files found there.
 * run_on makes the folder, calls run_zidura and then files_in, so a file already there before the
 * run is in the map too. sample_archive stands apart and puts its steps in the order sample,
 * filler, mixed.
 */
#include "support/disc_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixture/fixture.h"

namespace testing_support {

std::map<std::string, std::vector<std::uint8_t>> files_in(const std::string& dir) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const std::string& name : list_files(dir))
        files[name] = read_file(dir + "/" + name);
    return files;
}

RunResult run_on(const std::string& work, const std::vector<std::string>& args,
                 int timeout_seconds) {
    std::filesystem::create_directories(work);
    ProgramResult program = run_zidura(args, work, timeout_seconds);
    return RunResult{program, files_in(work)};
}

std::vector<std::uint8_t> sample_archive(const SampleArchive& plan) {
    fixture::DiscPlan disc = fixture::plan_sample_disc(plan.sample_seed);
    if (plan.filler_sectors > 0) {
        fixture::DiscStep filler;
        filler.what = fixture::StepKind::Filler;
        filler.sectors = plan.filler_sectors;
        filler.seed = plan.filler_seed;
        disc.steps.push_back(filler);
    }
    if (plan.mixed_count > 0) {
        fixture::DiscPlan mixed = fixture::plan_mixed_disc(plan.mixed_count, plan.mixed_seed);
        disc.steps.insert(disc.steps.end(), mixed.steps.begin(), mixed.steps.end());
    }
    std::vector<std::uint8_t> archive;
    // ASSERT_TRUE cannot be used in a function that returns a value; after a failed build the test
    // is marked failed and the archive is returned as it stands.
    EXPECT_TRUE(fixture::build_archive(disc, archive));
    return archive;
}

} // namespace testing_support
