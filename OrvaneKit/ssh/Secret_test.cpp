// Secret memory: its pages stay out of core dumps wherever the buffer grows, and the bytes that
// leave it are wiped.
#include "Encoding.h"
#include "SSHKey.h"
#include "Secret.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;
using orvane::testing::leftOutOfCoreDumps;

TEST(SecretBuffer, ItsPagesAreLeftOutOfCoreDumpsAsItGrows)
{
    SecretBuffer b("hunter2");
    EXPECT_TRUE(b.excludedFromCoreDumps());
    EXPECT_TRUE(leftOutOfCoreDumps(b.data()));
    for (int i = 0; i < 10000; ++i) // onto new pages, several times
        b.push_back('x');
    EXPECT_TRUE(leftOutOfCoreDumps(b.data()));
    EXPECT_TRUE(leftOutOfCoreDumps(b.data() + b.size() - 1));
    EXPECT_EQ(b.size(), 10007u);
    EXPECT_EQ(b.text().substr(0, 9), "hunter2xx");
    EXPECT_EQ(b.c_str()[b.size()], '\0');

    SecretBuffer moved = std::move(b);
    EXPECT_EQ(moved.size(), 10007u);
    EXPECT_TRUE(b.empty());
    EXPECT_STREQ(b.c_str(), "");
}

TEST(SecretBuffer, WhatLeavesItIsWiped)
{
    SecretBuffer b("Lantern");
    const uint8_t* bytes = b.data(); // the pages stay while the buffer lives
    b.pop_back();
    EXPECT_STREQ(b.c_str(), "Lanter");
    EXPECT_EQ(bytes[6], 0);
    b.resize(2);
    EXPECT_STREQ(b.c_str(), "La");
    EXPECT_TRUE(std::all_of(bytes + 2, bytes + 7, [](uint8_t c) { return c == 0; }));
    b.clear();
    EXPECT_TRUE(std::all_of(bytes, bytes + 7, [](uint8_t c) { return c == 0; }));
    b.resize(3);
    EXPECT_EQ(b.text(), std::string_view("\0\0\0", 3));
}

// The texts a secret passes through on its way to the SSH library stay in secret memory.
TEST(SecretBuffer, KeyTextsAndAnswersAreMadeInSecretMemory)
{
    const auto key = Ed25519PrivateKey::generate();
    EXPECT_TRUE(leftOutOfCoreDumps(key.seed().data()));
    const auto copy = key; // copies share the seed, they do not spread it
    EXPECT_EQ(copy.seed().data(), key.seed().data());

    const SecretBuffer file = key.openSSHPrivateKey();
    EXPECT_TRUE(leftOutOfCoreDumps(file.data()));
    EXPECT_EQ(parseOpenSSHEd25519(file.text()), key);

    const std::string typed = "p\xc3\xa4ss\xff";
    const SecretBuffer answer =
        decodeUTF8LossySecret(std::span(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
    EXPECT_EQ(answer.text(), "p\xc3\xa4ss\xef\xbf\xbd");
    EXPECT_TRUE(leftOutOfCoreDumps(answer.data()));
}
