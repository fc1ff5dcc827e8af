#include "atomic_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class AtomicFile : public testing::Test {
  protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_folder = fs::temp_directory_path() / ("atomic-file-" + std::to_string(stamp));
        ASSERT_TRUE(fs::create_directory(m_folder));
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Read(const std::string& name) const { return ReadIfOpened(name).value_or(""); }

    // Windows may refuse an open while the file is being replaced; that is no torn read.
    std::optional<std::string> ReadIfOpened(const std::string& name) const {
        std::ifstream in(m_folder / name, std::ios::binary);
        if (!in.is_open()) {
            return std::nullopt;
        }
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::size_t Entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_folder), {}));
    }

    fs::path m_folder;
};

TEST_F(AtomicFile, ReplacesTheOldFileReadableByAllAndLeavesNothingElse) {
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(m_folder.string(), "a.prom", "old\n", error)) << error;
    ASSERT_TRUE(ReplaceFileAtomically(m_folder.string(), "a.prom", "new\n", error)) << error;
    EXPECT_EQ(Read("a.prom"), "new\n");
    EXPECT_EQ(Entries(), 1U);
    EXPECT_NE(fs::status(m_folder / "a.prom").permissions() & fs::perms::others_read,
              fs::perms::none);
}

// A reader in the middle of the replacements sees one whole version or the other, never a
// mix or a part: what node_exporter needs of the files it reads.
TEST_F(AtomicFile, AReaderNeverSeesAPartOfAFile) {
    const std::string first(64 * 1024, 'a');
    const std::string second(48 * 1024, 'b');
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(m_folder.string(), "a.prom", first, error)) << error;
    std::atomic<bool> writing{true};
    std::atomic<bool> written{true};
    std::thread writer([&] {
        for (int round = 0; round < 200 && written; ++round) {
            std::string reason;
            written = ReplaceFileAtomically(m_folder.string(), "a.prom", round % 2 ? first : second,
                                            reason);
        }
        writing = false;
    });
    int reads = 0;
    int torn = 0;
    while (writing) {
        const std::optional<std::string> seen = ReadIfOpened("a.prom");
        torn += seen && *seen != first && *seen != second;
        reads += seen.has_value();
    }
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(Entries(), 1U);
}

TEST_F(AtomicFile, FailsWithAReasonAndLeavesTheOldFile) {
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(m_folder.string(), "a.prom", "old\n", error)) << error;
    // A folder in the target's place: the rename fails after the temporary file was written.
    fs::create_directory(m_folder / "b.prom");
    std::ofstream(m_folder / "b.prom" / "x") << "x";
    EXPECT_FALSE(ReplaceFileAtomically(m_folder.string(), "b.prom", "new\n", error));
    EXPECT_EQ(error.rfind("cannot rename a temporary file to " + m_folder.string() + "/b.prom", 0),
              0U)
        << error;
    EXPECT_EQ(Entries(), 2U);

    const std::string missing = (m_folder / "missing").string();
    EXPECT_FALSE(ReplaceFileAtomically(missing, "a.prom", "new\n", error));
    EXPECT_EQ(error,
              "cannot make a temporary file for " + missing + "/a.prom: No such file or directory");
    EXPECT_EQ(Read("a.prom"), "old\n");
}

} // namespace
