#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/accessories.h"
#include "launcher/core/digest.h"
#include "tests/support/temp_dir.h"

namespace {

std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

uint8_t xor_of(const uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    return x;
}

}  // namespace

TEST(Memcard, BlankImageLayout) {
    std::vector<uint8_t> img(131072, 0x55);
    memcard_format_blank(img.data());
    EXPECT_EQ(img[0], 'M');
    EXPECT_EQ(img[1], 'C');
    EXPECT_EQ(img[0x7F], 0x0E);
    for (int f = 1; f <= 15; ++f) {
        const uint8_t* fr = &img[f * 128];
        EXPECT_EQ(fr[0], 0xA0);
        EXPECT_EQ(fr[8], 0xFF);
        EXPECT_EQ(fr[9], 0xFF);
        EXPECT_EQ(fr[127], 0xA0);
    }
    for (int f = 16; f <= 35; ++f) {
        const uint8_t* fr = &img[f * 128];
        EXPECT_EQ(fr[0], 0xFF);
        EXPECT_EQ(fr[4], 0x00);
        EXPECT_EQ(fr[127], 0x00);
    }
    for (int f = 0; f < 64; ++f) EXPECT_EQ(img[f * 128 + 127], xor_of(&img[f * 128])) << "frame " << f;
    for (int i = 0x1200; i < 0x1F80; ++i) ASSERT_EQ(img[i], 0) << i;
    EXPECT_EQ(std::memcmp(&img[0x1F80], &img[0], 128), 0);
    EXPECT_EQ(img[0x2000], 0xFF);
    EXPECT_EQ(img[0x1FFFF], 0xFF);
    uint8_t sum[32];
    lkt_sha256(img.data(), img.size(), sum);
    EXPECT_EQ(hex(sum, 32), "7706c7d43edaf8cb7618e574f03457105153e3bdc196db803a600ad96a8f58e8");
}

TEST(Memcard, CreateWritesTheImageOnce) {
    TempDir dir;
    const std::string path = dir.file("card.mcd");
    ASSERT_EQ(lkt_create_blank_memcard(path.c_str()), 0);
    const std::string data = read_text_file(path);
    ASSERT_EQ(data.size(), 131072u);
    uint8_t sum[32];
    lkt_sha256(data.data(), data.size(), sum);
    EXPECT_EQ(hex(sum, 32), "7706c7d43edaf8cb7618e574f03457105153e3bdc196db803a600ad96a8f58e8");

    // An existing file is never touched.
    const std::string other = dir.file("mine.mcd");
    write_text_file(other, "precious");
    EXPECT_EQ(lkt_create_blank_memcard(other.c_str()), -1);
    EXPECT_EQ(read_text_file(other), "precious");
    EXPECT_EQ(lkt_create_blank_memcard(""), -1);
    EXPECT_EQ(lkt_create_blank_memcard(nullptr), -1);
    EXPECT_EQ(lkt_create_blank_memcard(dir.file("no/such/folder.mcd").c_str()), -1);
}

TEST(Memcard, AShortWriteLeavesNoFile) {
    TempDir dir;
    const std::string path = dir.file("short.mcd");
    // The file-size limit cuts the write at 64 KiB, as a full disk would.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = lkt_create_blank_memcard(path.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(file_exists(path));
    // "New" can then create it.
    EXPECT_EQ(lkt_create_blank_memcard(path.c_str()), 0);
}
