// Update signatures made by the minisign tool at test time: a fresh key pair per suite, the
// default prehashed signatures and legacy ones, and changes to the bytes, the signature text
// and the trusted comment.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "updates/minisign.hpp"
#include "updates/verify.hpp"
#include "updates/version_binding.hpp"

namespace {

using namespace parvel::updates;
using parvel::testing::read_file;
using parvel::testing::TempDir;
using parvel::testing::write_file;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string b64(std::string_view s) {
    return parvel::base64_encode(bytes_of(s));
}

std::string unb64(std::string_view s) {
    const auto raw = parvel::base64_decode(s);
    if (!raw)
        throw std::runtime_error("not base64: " + std::string(s));
    return {raw->begin(), raw->end()};
}

// Every byte value, so that no signature step can get away with text handling.
std::string installer_bytes() {
    std::string bytes = "MZ";
    for (int round = 0; round < 8; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<char>(b ^ round));
    return bytes;
}

enum class Format { Prehashed, Legacy };

class UpdateSignature : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        for (const char* name : {"a", "b"})
            run({"-G", "-W", "-p", path(std::string(name) + ".pub"), "-s",
                 path(std::string(name) + ".key")});
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string path(const std::string& name) { return (*dir_ / name).string(); }

    static void run(std::vector<std::string> args) {
        args.insert(args.begin(), PARVEL_MINISIGN);
        if (parvel::testing::run_program(args) != 0)
            throw std::runtime_error("minisign failed");
    }

    // The configured form of a key: the base64 text of the whole public-key file.
    static std::string public_key(const std::string& name) {
        return b64(read_file(path(name + ".pub")));
    }

    // The base64 text of the whole signature file that `key` makes for `content`.
    static std::string sign(std::string_view content, Format format = Format::Prehashed,
                            std::optional<std::string> trusted_comment = {},
                            const std::string& key = "a") {
        static int counter = 0;
        const std::string file = path("file" + std::to_string(++counter));
        write_file(file, content);
        std::vector<std::string> args = {"-S", "-s", path(key + ".key"), "-m", file};
        if (format == Format::Legacy)
            args.push_back("-l");
        if (trusted_comment) {
            args.push_back("-t");
            args.push_back(*trusted_comment);
        }
        run(args);
        return b64(read_file(file + ".minisig"));
    }

    static inline std::unique_ptr<TempDir> dir_;
    const std::string installer = installer_bytes();
};

TEST_F(UpdateSignature, BothFormatsOfTheToolVerifyAndParseToWhatWasSigned) {
    const std::string comment = "timestamp:1\tfile:parvel.deb\tversion:v2.0.0";
    for (const auto& [format, algorithm] : {std::pair{Format::Prehashed, Algorithm::Prehashed},
                                            std::pair{Format::Legacy, Algorithm::Plain}}) {
        SCOPED_TRACE(format == Format::Legacy ? "legacy" : "prehashed");
        const std::string text = sign(installer, format, comment);
        const auto sig = parse_signature(text);
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_EQ(sig->algorithm, algorithm);
        EXPECT_EQ(sig->trusted_comment, comment);
        const auto key = parse_public_key(public_key("a"));
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(sig->key_id, key->key_id);

        const auto verified = verify_update(bytes_of(installer), public_key("a"), text, "2.0.0");
        EXPECT_TRUE(verified) << verified.error();
    }
}

TEST_F(UpdateSignature, EmptyInstallerAndTheToolsDefaultCommentVerify) {
    for (const Format format : {Format::Prehashed, Format::Legacy}) {
        const auto verified =
            verify_update(bytes_of(""), public_key("a"), sign("", format), "2.0.0");
        EXPECT_TRUE(verified) << verified.error();
    }
}

TEST_F(UpdateSignature, ChangedBytesFailVerification) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string first = installer, last = installer, shorter = installer, longer = installer;
    first[0] ^= 1;
    last.back() ^= static_cast<char>(0x80);
    shorter.pop_back(); // a download that ended early
    longer.push_back('\0');
    const Case cases[] = {{"first byte", first},
                          {"last byte", last},
                          {"one byte short", shorter},
                          {"one byte more", longer}};
    for (const Format format : {Format::Prehashed, Format::Legacy}) {
        const std::string text = sign(installer, format);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (format == Format::Legacy ? " legacy" : ""));
            const auto verified = verify_update(bytes_of(c.bytes), public_key("a"), text, "2.0.0");
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error(), "The signature verification failed");
        }
    }
}

TEST_F(UpdateSignature, AnotherKeyIsNamedAsSuch) {
    const std::string text = sign(installer, Format::Prehashed, std::nullopt, "b");
    const auto verified = verify_update(bytes_of(installer), public_key("a"), text, "2.0.0");
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(),
              "The signature was created with a different key than the one provided");
}

// A matching key id proves nothing by itself: the key's own bytes must verify the signature.
TEST_F(UpdateSignature, KeyIdOfTheSignerWithAnotherKeysBytesFails) {
    auto key = parse_public_key(public_key("b"));
    const auto signer = parse_public_key(public_key("a"));
    ASSERT_TRUE(key && signer);
    key->key_id = signer->key_id;
    for (const Format format : {Format::Prehashed, Format::Legacy}) {
        const auto sig = parse_signature(sign(installer, format));
        ASSERT_TRUE(sig) << sig.error();
        const auto verified = verify_signature(bytes_of(installer), *key, *sig);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), "The signature verification failed");
    }
}

// The signature over the bytes still holds; only the global signature catches the change.
TEST_F(UpdateSignature, TamperedTrustedCommentFailsTheGlobalSignature) {
    const std::string signed_comment = "timestamp:1\tversion:1.9.0";
    for (const Format format : {Format::Prehashed, Format::Legacy}) {
        std::string file = unb64(sign(installer, format, signed_comment));
        const auto at = file.find("version:1.9.0");
        ASSERT_NE(at, std::string::npos);
        file.replace(at, 13, "version:2.0.0");
        const auto verified =
            verify_update(bytes_of(installer), public_key("a"), b64(file), "2.0.0");
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), "The signature verification failed");
    }
}

TEST_F(UpdateSignature, MalformedSignatureTextsAreRefusedWithTheirReason) {
    const std::string text = sign(installer, Format::Prehashed, "timestamp:1");
    const std::string file = unb64(text);
    const auto line_end = [&](int n) {
        std::size_t at = 0;
        for (int i = 0; i < n; ++i)
            at = file.find('\n', at) + 1;
        return at;
    };
    const std::string sig_line = file.substr(line_end(1), line_end(2) - line_end(1) - 1);
    std::string foreign_algorithm = unb64(sig_line);
    foreign_algorithm[1] = 'x';
    const auto with_sig_line = [&](const std::string& line) {
        return b64(file.substr(0, line_end(1)) + line + file.substr(line_end(2) - 1));
    };
    const std::string structure = "invalid signature: expected an untrusted comment, a signature "
                                  "line, a trusted comment and a global signature line";
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "", structure},
        {"not base64", "!" + text.substr(1), "invalid signature: not base64 text"},
        {"base64 cut short", text.substr(0, text.size() / 2 / 4 * 4 + 1),
         "invalid signature: not base64 text"},
        {"last line missing", b64(file.substr(0, line_end(3))), structure},
        {"global signature cut", b64(file.substr(0, line_end(3) + 20)),
         "invalid signature: the global signature line has the wrong length"},
        {"signature line cut", with_sig_line(sig_line.substr(0, 40)),
         "invalid signature: the signature line has the wrong length"},
        {"signature line not base64", with_sig_line("*" + sig_line.substr(1)),
         "invalid signature: the signature line is not base64"},
        {"unknown algorithm", with_sig_line(b64(foreign_algorithm)),
         "invalid signature: unsupported algorithm"},
        {"no untrusted comment", b64(file.substr(line_end(1))), structure},
        {"trusted comment unmarked",
         b64(file.substr(0, line_end(2)) + "comment: timestamp:1\n" + file.substr(line_end(3))),
         structure},
        {"public key as signature", public_key("a"), structure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sig = parse_signature(c.text);
        ASSERT_FALSE(sig);
        EXPECT_EQ(sig.error(), c.error);
        const auto verified = verify_update(bytes_of(installer), public_key("a"), c.text, "2.0.0");
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), c.error);
    }
}

TEST_F(UpdateSignature, LineEndingsAndSurroundingSpaceOfTheTextsAreAccepted) {
    const std::string file = unb64(sign(installer, Format::Prehashed, "timestamp:1"));
    // Carriage returns before a line feed end the line with it, however many: none is part of
    // the trusted comment, so what is parsed writes out and parses back the same.
    for (const std::string line_end : {"\n", "\r\n", "\r\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(line_end));
        std::string ended;
        for (const char c : file) {
            ended += c == '\n' ? line_end : std::string(1, c);
        }
        const auto verified = verify_update(bytes_of(installer), "\n" + public_key("a") + "\n",
                                            " " + b64(ended) + "\r\n", "2.0.0");
        EXPECT_TRUE(verified) << verified.error();
        const auto sig = parse_signature(b64(ended));
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_EQ(sig->trusted_comment, "timestamp:1");
    }
    // A carriage return inside the comment is the comment's own, and is signed.
    std::string inner = file;
    inner.replace(inner.find("timestamp:1"), 11, "time\rstamp:1");
    const auto tampered = verify_update(bytes_of(installer), public_key("a"), b64(inner), "2.0.0");
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error(), "The signature verification failed");
    EXPECT_EQ(parse_signature(b64(inner))->trusted_comment, "time\rstamp:1");
}

TEST_F(UpdateSignature, MalformedPublicKeysAreRefusedWithTheirReason) {
    const std::string file = read_file(path("a.pub"));
    const auto newline = file.find('\n');
    const std::string key_line =
        file.substr(newline + 1, file.find('\n', newline + 1) - newline - 1);
    std::string foreign_algorithm = unb64(key_line);
    foreign_algorithm[1] = 'D';
    const std::string structure =
        "invalid public key: expected an untrusted comment line and a key line";
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "", structure},
        {"not base64", "#" + public_key("a").substr(1), "invalid public key: not base64 text"},
        {"the bare key line", b64(key_line), structure},
        {"comment only", b64(file.substr(0, newline + 1)), structure},
        {"key line cut", b64(file.substr(0, newline + 1) + key_line.substr(0, 40) + "\n"),
         "invalid public key: the key line has the wrong length"},
        {"key line not base64", b64(file.substr(0, newline + 1) + "?" + key_line.substr(1)),
         "invalid public key: the key line is not base64"},
        {"prehashed tag on a key", b64(file.substr(0, newline + 1) + b64(foreign_algorithm) + "\n"),
         "invalid public key: unsupported algorithm"},
        {"signature as key", sign(installer), structure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto key = parse_public_key(c.text);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), c.error);
        const auto verified = verify_update(bytes_of(installer), c.text, sign(installer), "2.0.0");
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), c.error);
    }
}

TEST_F(UpdateSignature, SignedVersionMustNameTheOfferedOne) {
    struct Case {
        const char* comment; // nullptr: the tool's own trusted comment
        const char* offered;
        const char* error; // nullptr: accepted
    };
    const Case cases[] = {
        {"timestamp:1\tfile:x\tversion:v2.0.0", "2.0.0", nullptr},
        {"version:2.0.0-beta.1+build.7\tfile:x", "2.0.0-beta.1+build.7", nullptr},
        {nullptr, "2.0.0", nullptr},
        {"timestamp:1\tfile:version:1.9.0", "2.0.0", nullptr}, // not a field of its own
        {"timestamp:1\tversion:1.9.0", "2.0.0",
         "the signature is for version 1.9.0, not the offered version 2.0.0"},
        {"version:v2.0.0+build.8", "2.0.0+build.7",
         "the signature is for version 2.0.0+build.8, not the offered version 2.0.0+build.7"},
        {"version:2.0.0\tversion:1.9.0", "1.9.0",
         "the signature is for version 2.0.0, not the offered version 1.9.0"},
        {"version:nightly", "nightly", nullptr}, // neither parses: compared as text
        {"version:2.0", "2.0.0", "the signature is for version 2.0, not the offered version 2.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment ? c.comment : "default comment");
        const std::string text =
            sign(installer, Format::Prehashed,
                 c.comment ? std::optional<std::string>(c.comment) : std::nullopt);
        const auto verified = verify_update(bytes_of(installer), public_key("a"), text, c.offered);
        if (!c.error) {
            EXPECT_TRUE(verified) << verified.error();
        } else {
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error(), c.error);
        }
    }
}

TEST(SignedVersion, IsTheFirstVersionFieldWithoutLeadingV) {
    struct Case {
        std::string_view comment;
        std::optional<std::string_view> version;
    };
    const Case cases[] = {
        {"version:v1.2.3", "1.2.3"},
        {"a:1\tversion:vv1.2.3\tb:2", "1.2.3"},
        {"version:1.0.0\tversion:2.0.0", "1.0.0"},
        {"version:", ""},
        {"version:v", ""},
        {"", std::nullopt},
        {"timestamp:1\tfile:a", std::nullopt},
        {"xversion:1.0.0", std::nullopt},
        {" version:1.0.0", std::nullopt},
        {"Version:1.0.0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(signed_version(c.comment), c.version);
    }
    const auto empty = check_signed_version("version:", "2.0.0");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "the signature is for version , not the offered version 2.0.0");
}

} // namespace
