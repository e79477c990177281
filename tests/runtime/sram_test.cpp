// SRAM persistence: the file is written through a temporary name with the
// previous file kept as .bak, the loader falls back to the .bak copy, the
// legacy name migrates once, and changed SRAM is written while playing.
#include "runtime/sram.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/entry.h"
#include "runtime/state.h"

namespace {

using Bytes = std::vector<uint8_t>;

const GameInfo kGame = [] {
    GameInfo info = {};
    info.game_key = "svgame";
    return info;
}();

Bytes read_file(const char* path) {
    Bytes out;
    if (FILE* f = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return out;
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

void write_file(const char* path, const Bytes& bytes) {
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

Bytes pattern(uint8_t seed, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

class Sram : public testing::Test {
protected:
    static void SetUpTestSuite() {
        recomp_bind_game_info(&kGame);
        std::string path = std::string(SKARROW_ROM_DIR) + "/sv_sram.sfc";
        Bytes rom = read_file(path.c_str());
        ASSERT_FALSE(rom.empty());
        ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
    }
    void SetUp() override {
        cart_ = recomp_console()->cart;
        ASSERT_NE(cart_->sram, nullptr);
        ASSERT_EQ(cart_->sram_size, 8192u);
        ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_) != nullptr);
        ASSERT_NE(mkdtemp(dir_), nullptr);
        ASSERT_EQ(chdir(dir_), 0);
    }
    void TearDown() override {
        for (const char* n : {"saves/save.srm", "saves/save.srm.bak", "saves/save.srm.tmp", "saves/svgame.srm"}) {
            rmdir(n);
            std::remove(n);
        }
        rmdir("saves");
        EXPECT_EQ(chdir(old_cwd_), 0);
        rmdir(dir_);
    }
    void fill(const Bytes& b) { std::memcpy(cart_->sram, b.data(), cart_->sram_size); }
    Bytes sram() const { return Bytes(cart_->sram, cart_->sram + cart_->sram_size); }

    Cartridge* cart_ = nullptr;
    char old_cwd_[1024] = {};
    char dir_[32] = "/tmp/sv_sram_XXXXXX";
};

TEST_F(Sram, SavingTwiceKeepsTheFirstAsBackup) {
    Bytes first = pattern(1, 8192), second = pattern(2, 8192);
    fill(first);
    ASSERT_EQ(state_save_sram(), 1);
    EXPECT_EQ(read_file("saves/save.srm"), first);
    fill(second);
    ASSERT_EQ(state_save_sram(), 1);
    EXPECT_EQ(read_file("saves/save.srm"), second);
    EXPECT_EQ(read_file("saves/save.srm.bak"), first);
    EXPECT_FALSE(exists("saves/save.srm.tmp"));
    fill(pattern(9, 8192));
    state_load_sram();
    EXPECT_EQ(sram(), second);
}

TEST_F(Sram, LoaderFallsBackToTheBackup) {
    Bytes good = pattern(3, 8192);
    mkdir("saves", 0777);
    struct Case {
        const char* what;
        bool main_present;
        size_t main_size;
    };
    const Case cases[] = {{"main file missing", false, 0}, {"main file short", true, 100}, {"main file empty", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("saves/save.srm");
        write_file("saves/save.srm.bak", good);
        if (c.main_present) write_file("saves/save.srm", pattern(7, c.main_size));
        fill(pattern(8, 8192));
        state_load_sram();
        EXPECT_EQ(sram(), good);
    }
    // Without a usable backup a short file gives its leading bytes.
    std::remove("saves/save.srm.bak");
    write_file("saves/save.srm", pattern(4, 100));
    fill(Bytes(8192, 0xAA));
    state_load_sram();
    Bytes expect = pattern(4, 100);
    expect.resize(8192, 0xAA);
    EXPECT_EQ(sram(), expect);
}

TEST_F(Sram, SavingAfterAnInterruptedWriteKeepsTheBackup) {
    // After a write that died between its two renames (no save.srm) or a
    // damaged short save.srm, the .bak is the only good copy: the next save
    // must not rotate it away before its own copy is published.
    Bytes good = pattern(15, 8192), next = pattern(16, 8192);
    mkdir("saves", 0777);
    struct Case {
        const char* what;
        bool main_present;
        size_t main_size;
    };
    const Case cases[] = {{"main file missing", false, 0}, {"main file short", true, 100}, {"main file empty", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("saves/save.srm");
        write_file("saves/save.srm.bak", good);
        if (c.main_present) write_file("saves/save.srm", pattern(7, c.main_size));
        fill(next);
        ASSERT_EQ(state_save_sram(), 1);
        EXPECT_EQ(read_file("saves/save.srm"), next);
        EXPECT_EQ(read_file("saves/save.srm.bak"), good);
    }
}

TEST_F(Sram, FaultsBetweenTheStepsLeaveThePreviousSave) {
    Bytes saved = pattern(5, 8192);
    fill(saved);
    ASSERT_EQ(state_save_sram(), 1);
    fill(pattern(6, 8192));
    // A directory where the temporary file must go.
    ASSERT_EQ(mkdir("saves/save.srm.tmp", 0777), 0);
    EXPECT_EQ(state_save_sram(), 0);
    rmdir("saves/save.srm.tmp");
    EXPECT_EQ(read_file("saves/save.srm"), saved);
    // A directory where the target is: refused, and the directory with the
    // save in it stays where it was.
    EXPECT_EQ(state_write_file_atomic("saves", saved.data(), saved.size()), 0);
    EXPECT_EQ(read_file("saves/save.srm"), saved);
    EXPECT_FALSE(exists("saves.tmp"));
    // Bad arguments.
    EXPECT_EQ(state_write_file_atomic(nullptr, saved.data(), 1), 0);
    EXPECT_EQ(state_write_file_atomic("", saved.data(), 1), 0);
    EXPECT_EQ(state_write_file_atomic("saves/x", nullptr, 1), 0);

    // Killed in the middle of writing, many times: whatever is on disk
    // afterwards loads as one whole save.
    Bytes a = pattern(10, 8192), b = pattern(11, 8192);
    for (int round = 0; round < 10; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int k = 0;; ++k) {
                fill(k & 1 ? a : b);
                state_save_sram();
            }
        }
        usleep(1000 + 2000 * round);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        fill(Bytes(8192, 0));
        state_load_sram();
        Bytes got = sram();
        EXPECT_TRUE(got == a || got == b || got == saved) << "round " << round;
        std::remove("saves/save.srm.tmp");
    }
}

TEST_F(Sram, LegacyFileMigratesOnce) {
    Bytes legacy = pattern(12, 8192);
    mkdir("saves", 0777);
    write_file("saves/svgame.srm", legacy);
    fill(Bytes(8192, 0));
    state_load_sram();
    EXPECT_EQ(sram(), legacy);
    EXPECT_EQ(read_file("saves/save.srm"), legacy);
    EXPECT_TRUE(exists("saves/svgame.srm")) << "the legacy file stays";
    // With both present the current one wins.
    write_file("saves/svgame.srm", pattern(13, 8192));
    fill(Bytes(8192, 0));
    state_load_sram();
    EXPECT_EQ(sram(), legacy);
}

TEST_F(Sram, ChangedSramIsWrittenWhilePlaying) {
    Bytes base = pattern(14, 8192);
    fill(base);
    ASSERT_EQ(state_save_sram(), 1);
    state_sram_poll(100000);  // starts the clock
    cart_->sram[17] ^= 0xFF;
    state_sram_poll(100000 + kSramPollIntervalMs - 1);
    EXPECT_EQ(read_file("saves/save.srm"), base) << "not before the interval";
    state_sram_poll(100000 + kSramPollIntervalMs);
    EXPECT_EQ(read_file("saves/save.srm"), sram());
    // Unchanged SRAM is not rewritten (the backup keeps the older file).
    Bytes bak = read_file("saves/save.srm.bak");
    state_sram_poll(100000 + 3 * kSramPollIntervalMs);
    EXPECT_EQ(read_file("saves/save.srm.bak"), bak);
}

}  // namespace
