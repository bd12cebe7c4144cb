/*
 * Checks the strict base64 decoder and verify_package against the compiled test key. The cases
 * cover good signatures of both kinds, changed packages, altered trusted comments and lines,
 * foreign keys, unknown algorithm tags, and the exact error text of each. Signature documents come
 * from the support signing helpers and are rewritten line by line, then encoded to base64 again
 * before verification.
 */
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "support/signing.hpp"
#include "support/test_key.hpp"
#include "updater/signature.hpp"

using namespace ardenfell::updater;
using ardenfell::base64_decode;
using ardenfell::base64_encode;
using namespace ardenfell::updater::testing;

namespace {

const std::vector<std::uint8_t> kPackage = {'M', 'Z', 0x90, 0x00, 'p', 'a', 'y', 'l', 'o', 'a', 'd'};

// Folds success into "ok" so one string comparison checks passing and failing cases alike.
std::string verify(const std::vector<std::uint8_t>& package, const std::string& sig, const std::string& key) {
    auto r = verify_package(package, sig, key);
    return r.ok() ? "ok" : r.message();
}

// Replaces line `index` of a signature document and gives the base64 form again.
std::string with_line(const std::string& document, std::size_t index, const std::string& line) {
    // Only text ending in a line feed becomes a line, so a last line without one is dropped.
    // lines.at throws when index is past the end.
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = document.find('\n', start)) != std::string::npos) {
        lines.push_back(document.substr(start, end - start));
        start = end + 1;
    }
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return base64_encode(out);
}

}  // namespace

TEST(Base64Test, StrictDecodingTexts) {
    // Four characters give three bytes, and "=" or "==" padding drops one or two of them.
    EXPECT_EQ(base64_decode("").value(), std::vector<std::uint8_t>{});
    EXPECT_EQ(base64_decode("TWFu").value(), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(base64_decode("TWE=").value(), (std::vector<std::uint8_t>{'M', 'a'}));
    EXPECT_EQ(base64_decode("TQ==").value(), (std::vector<std::uint8_t>{'M'}));
    struct Case {
        const char* input;
        const char* text;
    };
    // Symbol numbers are character codes and offsets count from zero. "TR==" and "TWF=" fail
    // because the last symbol has non-zero bits beyond the decoded bytes, unlike "TQ==" and
    // "TWE=". Padding in the middle fails at the first "=".
    const Case cases[] = {
        {"TW#u", "Invalid symbol 35, offset 2."},
        {"TWFu\n", "Invalid symbol 10, offset 4."},
        {"TW-_", "Invalid symbol 45, offset 2."},  // the URL-safe alphabet is not standard base64
        {"TWFuT", "Invalid input length: 5"},
        {"T===", "Invalid input length: 1"},
        {"TWE", "Invalid padding"},
        {"TQ=", "Invalid padding"},
        {"TWE==", "Invalid padding"},
        {"TR==", "Invalid last symbol 82, offset 1."},
        {"TWF=", "Invalid last symbol 70, offset 2."},
        {"TQ==TQ==", "Invalid symbol 61, offset 2."},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.input);
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.message(), c.text) << c.input;
    }
}

TEST(SignatureTest, TestKeyDocumentHasTheCompiledForm) {
    const std::string key = test_public_base64();
    // The 114-byte document encodes to 152 base64 characters, since 38 groups of three bytes give
    // four characters each.
    EXPECT_EQ(key.size(), 152u);
    const auto doc = base64_decode(key).value();
    EXPECT_EQ(doc.size(), 114u);
    EXPECT_TRUE(read_public_key(key).ok());
    // The compiled key must stay the one derived from test_secret, or signatures made here would
    // not verify against it.
    EXPECT_EQ(test_public_base64(), public_key_base64(test_secret()));
}

TEST(SignatureTest, PackagesAgainstTheTestKey) {
    const SecretKey ours = test_secret();
    const SecretKey other = generate_key();
    const std::string key = test_public_base64();
    std::vector<std::uint8_t> changed = kPackage;
    changed.back() ^= 1;
    const std::string good_ed = sign_base64(ours, kPackage, /*prehashed=*/false);
    const std::string good_prehashed = sign_base64(ours, kPackage, /*prehashed=*/true);
    // The prehashed signature document, kept before base64 so that cases can pass it raw or
    // rewrite one of its lines.
    const std::string document = signature_document(ours, kPackage, true);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> package;
        std::string signature;
        std::string expected;  // "ok", a full text, or a prefix ending with "*"
    };
    const std::string fail = "Verify signature error: The signature verification failed";
    const Case cases[] = {
        {"good Ed", kPackage, good_ed, "ok"},
        {"good ED", kPackage, good_prehashed, "ok"},
        {"changed byte, ED", changed, good_prehashed, fail},
        {"changed byte, Ed", changed, good_ed, fail},
        {"other key", kPackage, sign_base64(other, kPackage),
         "Verify signature error: The signature was created with a different key than the one provided"},
        {"empty signature", kPackage, "", "Verify signature error: Encoding error: *"},
        {"document itself", kPackage, document, "Signature decoding error: Invalid symbol 32, offset 9."},
        {"bad length", kPackage, good_prehashed.substr(1), "Signature decoding error: Invalid *"},
        {"not UTF-8", kPackage, "//79", "The text `//79` does not decode to a UTF-8 signature file*"},
        {"tampered trusted comment", kPackage, with_line(document, 2, "trusted comment: timestamp:0"), fail},
        {"no trusted comment prefix", kPackage, with_line(document, 2, "comment: x"),
         "Verify signature error: Encoding error: *"},
        {"short signature line", kPackage, with_line(document, 1, "RUQ="),
         "Verify signature error: Encoding error: *"},
        {"carriage returns before the line feeds", kPackage,
         [&] {
             // Every line feed becomes CRLF and the result still verifies, so carriage returns
             // before line feeds are accepted.
             std::string crlf;
             for (char ch : document)
                 crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return base64_encode(crlf);
         }(),
         "ok"},
        {"missing lines", kPackage, base64_encode("untrusted comment: x\n"),
         "Verify signature error: Encoding error: *"},
    };
    for (const auto& c : cases) {
        const std::string got = verify(c.package, c.signature, key);
        if (!c.expected.empty() && c.expected.back() == '*') {
            const std::string prefix = c.expected.substr(0, c.expected.size() - 1);
            EXPECT_EQ(got.substr(0, prefix.size()), prefix) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

TEST(SignatureTest, AlgorithmTags) {
    const SecretKey ours = test_secret();
    const std::string document = signature_document(ours, kPackage, false);
    // Line 2 with another algorithm tag but the same key id and signature.
    auto raw = base64_decode(document.substr(document.find('\n') + 1, 100)).value();
    // Key id and signature stay as they were, so only the changed tag can cause the error below.
    raw[1] = 'x';
    const std::string other_tag = with_line(document, 1, base64_encode(raw.data(), raw.size()));
    EXPECT_EQ(verify(kPackage, other_tag, test_public_base64()),
              "Verify signature error: This signature algorithm is not supported by this implementation");

    // A key whose tag is "ED" is accepted like "Ed".
    auto key_doc = base64_decode(test_public_base64()).value();
    std::string text(key_doc.begin(), key_doc.end());
    // Decodes the 56-character key line of the public key document; its first two bytes are the
    // tag.
    auto key_line = base64_decode(text.substr(text.find('\n') + 1, 56)).value();
    key_line[1] = 'D';
    const std::string upper_key = base64_encode(text.substr(0, text.find('\n') + 1) +
                                                base64_encode(key_line.data(), key_line.size()) + "\n");
    EXPECT_EQ(verify(kPackage, sign_base64(ours, kPackage), upper_key), "ok");
    // With the first byte changed too, the tag is no longer an accepted form, and the key is
    // refused.
    key_line[0] = 'R';
    const std::string bad_key = base64_encode(text.substr(0, text.find('\n') + 1) +
                                              base64_encode(key_line.data(), key_line.size()) + "\n");
    EXPECT_EQ(verify(kPackage, sign_base64(ours, kPackage), bad_key),
              "Verify signature error: This signature algorithm is not supported by this implementation");
    // A public key that is no base64 at all.
    EXPECT_EQ(verify(kPackage, sign_base64(ours, kPackage), "not*base64"),
              "Signature decoding error: Invalid symbol 42, offset 3.");
}
