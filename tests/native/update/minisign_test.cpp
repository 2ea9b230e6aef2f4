#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "fixture.hpp"

using namespace mizzlet;
using update_test::MinisignKeys;

namespace {

class MinisignTest : public ::testing::Test {
protected:
    test_support::TempDir dir;
    MinisignKeys keys{dir / "keys"};
    MinisignKeys other{dir / "other"};
    const std::string package = std::string(
                                    "\x7f"
                                    "ELF",
                                    4) +
                                std::string(200000, 'p');

    // The same signature file with another trusted comment (its third line).
    static std::string with_comment(const std::string& signature, const std::string& comment) {
        const auto second = signature.find('\n', signature.find('\n') + 1);
        const auto third = signature.find('\n', second + 1);
        return signature.substr(0, second + 1) + "trusted comment: " + comment + signature.substr(third);
    }
};

}  // namespace

TEST_F(MinisignTest, VerifiesWhatMinisignSignedInBothForms) {
    const auto file = dir / "package";
    update_test::write_text(file, package);
    const std::string key_forms[] = {common::base64_encode(keys.public_key_file()), keys.public_key_file(),
                                     keys.public_key_file().substr(keys.public_key_file().find('\n') + 1, 56)};
    for (bool legacy : {false, true}) {
        const std::string signature = keys.sign(package, legacy, "timestamp:1\tfile:mizzlet");
        auto parsed = update::read_minisign_signature(signature);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->prehashed, !legacy);
        EXPECT_EQ(parsed->trusted_comment, "timestamp:1\tfile:mizzlet");
        for (const auto& key : key_forms) {
            EXPECT_TRUE(update::verify_minisign_file(file, signature, key, 1 << 20)) << "legacy " << legacy;
            EXPECT_TRUE(update::verify_minisign(package, *parsed, *update::read_minisign_key(key)));
        }
    }
}

TEST_F(MinisignTest, RefusesWhatWasNotSignedSoByThisKey) {
    const std::string key = common::base64_encode(keys.public_key_file());
    for (bool legacy : {false, true}) {
        const std::string signature = keys.sign(package, legacy);
        std::string tampered = package;
        tampered[100000] ^= 1;
        struct Case {
            const char* name;
            std::string message;
            std::string signature;
            std::string key;
        };
        const std::vector<Case> cases = {
            {"a byte changed", tampered, signature, key},
            {"a byte more", package + "x", signature, key},
            {"another key", package, signature, common::base64_encode(other.public_key_file())},
            {"another key's signature", package, other.sign(package, legacy), key},
            {"trusted comment altered", package, with_comment(signature, "timestamp:2\tfile:mizzlet"), key},
            {"no signature", package, "", key},
            {"signature cut short", package, signature.substr(0, signature.size() / 2), key},
            {"key garbled", package, signature, "not a key"},
        };
        for (const auto& c : cases) {
            const auto file = dir / "candidate";
            update_test::write_text(file, c.message);
            EXPECT_FALSE(update::verify_minisign_file(file, c.signature, c.key, 1 << 20))
                << c.name << " legacy " << legacy;
        }
    }
}

TEST_F(MinisignTest, ReadsWithinItsBound) {
    const auto file = dir / "package";
    update_test::write_text(file, package);
    const std::string key = common::base64_encode(keys.public_key_file());
    for (bool legacy : {false, true}) {
        auto verified = update::verify_minisign_file(file, keys.sign(package, legacy), key, package.size() - 1);
        ASSERT_FALSE(verified);
        EXPECT_NE(verified.error().find("too large"), std::string::npos) << verified.error();
    }
    EXPECT_FALSE(update::verify_minisign_file(dir / "missing", keys.sign(package), key, 1 << 20));
}
